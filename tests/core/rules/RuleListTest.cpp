/*
 * Checks the chain of rules both as a sequence, where each rule gets the result of the one before
 * it, and as the owner of its rules. A small test rule makes both visible: it adds its letter to
 * the name and, when destroyed, writes the same letter to a list held by the test. The last test
 * checks that clones of the crop and case rules keep their settings when the originals change.
 */
#include "rules/RuleList.h"

#include "rules/CaseRule.h"
#include "rules/CropRule.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{

// Appends a letter and logs its own destruction, so the tests see order and ownership.
class CTagRule : public CRule
{
public:
    // The list belongs to the test and must outlive the rule, whose destructor writes to it. Null
    // turns the logging off.
    CTagRule(char32_t tag, std::vector<char32_t>* deleted) : m_tag(tag), m_deleted(deleted) {}
    ~CTagRule() override
    {
        if (m_deleted)
            m_deleted->push_back(m_tag);
    }
    CString Describe() const override { return CString() + m_tag; }
    CString Apply(const CString& name) const override { return name + m_tag; }
    std::unique_ptr<CRule> Clone() const override
    {
        // The copy gets no list, so its destruction cannot be mistaken for that of the original.
        return std::make_unique<CTagRule>(m_tag, nullptr);
    }

private:
    char32_t m_tag;
    std::vector<char32_t>* m_deleted;
};

TEST(RuleListTest, EmptyChainReturnsInput)
{
    const CRuleList rules;
    EXPECT_EQ(rules.Apply(""), CString(""));
    EXPECT_EQ(rules.Apply("Name ÄÖ"), CString("Name ÄÖ"));
}

TEST(RuleListTest, RulesRunFromHeadToTail)
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseUpper));
    rules.Add(std::make_unique<CCropRule>(CropLeft, 1, 0));
    EXPECT_EQ(rules.Apply("banana"), CString("ANANA"));

    // "banana" loses its first letter, gets an x and is then put in upper case. The x comes out as
    // X because its rule stands before the case rule.
    CRuleList reversed;
    reversed.Add(std::make_unique<CCropRule>(CropLeft, 1, 0));
    reversed.Add(std::make_unique<CTagRule>(U'x', nullptr));
    reversed.Add(std::make_unique<CCaseRule>(CaseUpper));
    EXPECT_EQ(reversed.Apply("banana"), CString("ANANAX"));
}

TEST(RuleListTest, RemovalDeletesTheRightRules)
{
    // Declared outside the inner block, so it still exists when the chain's destructor logs the
    // last rule.
    std::vector<char32_t> deleted;
    {
        CRuleList rules;
        for (char32_t tag : {U'a', U'b', U'c'})
            rules.Add(std::make_unique<CTagRule>(tag, &deleted));

        // The valid positions are 0 to 2. A position on either side of them is ignored and
        // destroys nothing.
        rules.RemoveAt(-1);
        rules.RemoveAt(3);
        EXPECT_TRUE(deleted.empty());
        EXPECT_EQ(rules.Apply(""), CString("abc"));

        rules.RemoveAt(0);
        EXPECT_EQ(deleted, std::vector<char32_t>{U'a'});
        ASSERT_EQ(rules.GetCount(), 2);
        EXPECT_EQ(rules.Apply(""), CString("bc"));

        rules.Add(std::make_unique<CTagRule>(U'd', &deleted));
        rules.RemoveAll();
        // The rules go from head to tail, which puts b, c and d after the a removed earlier.
        EXPECT_EQ(deleted, (std::vector<char32_t>{U'a', U'b', U'c', U'd'}));
        EXPECT_EQ(rules.GetCount(), 0);
        // Clearing a chain that is already empty is allowed.
        rules.RemoveAll();

        rules.Add(std::make_unique<CTagRule>(U'e', &deleted));
    }
    EXPECT_EQ(deleted.back(), U'e'); // the chain's destructor deletes what remains
}

TEST(RuleListTest, CloneIsIndependentOfItsOriginal)
{
    CCropRule crop(CropRight, 2, 1);
    const std::unique_ptr<CRule> cropClone = crop.Clone();
    crop.Set(CropLeft, 1, 0);
    // The crop skips one character from the right and drops the two before it, so "abcdef" loses d
    // and e and keeps its f.
    EXPECT_EQ(cropClone->Apply("abcdef"), CString("abcf"));
    EXPECT_EQ(cropClone->Describe(), CString("Crop 2 characters from the right side"));

    CCaseRule caseRule(CaseWord);
    const std::unique_ptr<CRule> caseClone = caseRule.Clone();
    caseRule.Set(CaseLower);
    EXPECT_EQ(caseClone->Apply("hello world"), CString("Hello World"));
    EXPECT_EQ(caseClone->Describe(), CString("Word Case Filename"));
}

} // namespace
