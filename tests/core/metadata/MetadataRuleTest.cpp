/*
 * Checks the names a metadata rule makes from photos, songs and videos, and the reasons it gives
 * where it can make none. The sample files are made once for the suite in a shared folder, and
 * each MetadataFiles case is skipped if one could not be made. The usual path is a rule built on a
 * cache, ApplyToFile with an old name and a path, then a look at the returned name and the text
 * left in the unusable argument. Other cases go below the rule, to the reader, the cache and the
 * helper program. The time zone and the helper chosen through CVideoProbe are process-wide and
 * outlive the case that sets them.
 */
#include "rules/MetadataRule.h"

#include "metadata/ContainerDate.h"
#include "metadata/DateFormat.h"
#include "metadata/MetadataCache.h"
#include "metadata/MetadataReader.h"
#include "metadata/VideoProbe.h"
#include "rules/RuleList.h"
#include "tests/support/MetadataSamples.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{

// Files made once for every case: ffmpeg and exiv2 take a moment each.
class MetadataFiles : public ::testing::Test
{
protected:
    // Runs once before the first case of the fixture, so the time zone is set before a date is
    // turned into local time. With it 03:04:05 UTC shows as 05:04:05, which the expected names of
    // the videos rely on.
    static void SetUpTestSuite()
    {
        // Two hours east of UTC, without a zone database: a container's UTC date shows so.
        setenv("TZ", "XYZ-2", 1);
        // The C library takes up a changed TZ for certain only after this call; localtime_r, for
        // one, need not look at the variable again.
        tzset();
        s_folder = new CTempFolder();
        const auto at = [](const char* name) { return s_folder->BytesOf(name); };
        using Tags = std::map<std::string, std::string>;
        // Each value tries one conversion: "/" and "*" cannot stay in a name, the spaces round the
        // title must go, and "3/12" and "2/2" must give the number before the slash.
        const Tags song{{"artist", "AC/DC * Friends"},
                        {"album", "Album"},
                        {"title", " Title "},
                        {"track", "3/12"},
                        {"disc", "2/2"},
                        {"date", "1999"},
                        {"genre", "Rock"},
                        {"album_artist", "Various"}};
        // The chain stops at the first sample that fails, so later files may not exist when this
        // is false. Make comes before SetImageTags for each file, as the tags are written into a
        // file that is already there.
        s_bMade =
            CMetadataSamples::Make(at("taken.jpg")) &&
            CMetadataSamples::SetImageTags(at("taken.jpg"),
                                           {{"Exif.Photo.DateTimeOriginal", "2021:06:01 12:34:56"},
                                            {"Exif.Photo.SubSecTimeOriginal", "25"},
                                            {"Exif.Photo.DateTimeDigitized", "2000:01:01 00:00:00"},
                                            {"Exif.Image.Make", "Canon"},
                                            {"Exif.Image.Model", "EOS R/5"},
                                            {"Exif.Photo.LensModel", "RF 24-105mm"},
                                            {"Exif.Image.Orientation", "6"}}) &&
            CMetadataSamples::Make(at("digitized.jpg")) &&
            CMetadataSamples::SetImageTags(
                at("digitized.jpg"), {{"Exif.Photo.DateTimeDigitized", "2020:02:29 23:59:59"}}) &&
            CMetadataSamples::Make(at("plain.jpg")) && CMetadataSamples::Make(at("baddate.jpg")) &&
            CMetadataSamples::SetImageTags(
                at("baddate.jpg"), {{"Exif.Photo.DateTimeOriginal", "2021:13:45 99:00:00"}}) &&
            CMetadataSamples::Make(at("xmp.png")) &&
            CMetadataSamples::SetImageTags(at("xmp.png"),
                                           {{"Xmp.xmp.CreateDate", "2019-03-04T05:06:07+09:00"}}) &&
            CMetadataSamples::Make(at("xmp.jpg")) &&
            CMetadataSamples::SetImageTags(
                at("xmp.jpg"),
                {{"Exif.Image.Make", "Canon"}, {"Xmp.xmp.CreateDate", "2019-03-04T05:06:07"}}) &&
            CMetadataSamples::Make(at("raw.tif")) &&
            CMetadataSamples::SetImageTags(
                at("raw.tif"), {{"Exif.Image.Make", "NIKON"},
                                {"Exif.Photo.DateTimeOriginal", "2018:07:08 09:10:11"}}) &&
            CMetadataSamples::Make(at("song.mp3"), song) &&
            CMetadataSamples::Make(at("bare.mp3")) &&
            CMetadataSamples::Make(at("song.flac"), song) &&
            CMetadataSamples::Make(at("song.m4a"), song) &&
            CMetadataSamples::Make(at("bare.flac")) && CMetadataSamples::Make(at("bare.m4a")) &&
            CMetadataSamples::Make(at("clip.mp4"), {{"creation_time", "2020-01-02T03:04:05Z"}}) &&
            CMetadataSamples::Make(at("clip.mov"), {{"creation_time", "2020-01-02T03:04:05Z"}}) &&
            CMetadataSamples::Make(at("clip.mkv"), {{"creation_time", "2020-01-02T03:04:05Z"}}) &&
            CMetadataSamples::Make(at("nodate.mp4"));
        // The extension promises a picture and the content is none, so a case can tell "holds no
        // date" from "cannot be read as an image".
        s_folder->AddFile("fake.jpg", "this is a text, not a picture");
        s_folder->AddFile("fake.mp3", std::string(3000, '\x55'));
        // A known modification time for the date modified.
        const timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 123'000'000}};
        // Has to follow the last write to plain.jpg, since a write would set the time to now. The
        // first entry is the access time, the second the modification time: 1,600,000,000 is
        // 12:26:40 UTC on 2020-09-13, thus 14:26:40 here, and 123,000,000 nanoseconds become
        // ".123".
        utimensat(AT_FDCWD, at("plain.jpg").c_str(), times, 0);
    }
    // Runs once after the last case of the fixture; the suite owns the folder, and no case may
    // delete it.
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    // A skip raised in SetUp keeps the body of the case from running, so the bodies may take it
    // that the samples made for the suite exist. Why() supplies the message for whoever reads the
    // test log.
    void SetUp() override
    {
        if (!s_bMade)
            GTEST_SKIP() << CMetadataSamples::Why();
    }

    static inline CTempFolder* s_folder = nullptr;
    // Starts as false, so the cases are skipped unless the whole chain of samples succeeded.
    static inline bool s_bMade = false;
};

// Gives the bytes of a file unchanged, NULs included. A file that cannot be opened gives an empty
// string, so callers that cut the result at a fixed offset check its size first.
std::string ContentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// One row of the table below: the sample, the settings of the rule, and the two results expected
// of it. A name of "x" means the rule left the old name alone, and the reason then tells a refusal
// from a wanted "unchanged".
struct Case
{
    const char* m_pszFile;
    MetadataField m_field;
    // Matters for the date fields alone; the rows for text and numbers mostly leave it empty.
    const char* m_pszFormat;
    // The least width of a number, filled with zeros: track 3 gives "03" with 2 and "3" with 1,
    // and disc 2 gives "002" with 3. It does not touch the year or the picture's size: width 6
    // stays "6" with 2.
    int m_nDigits;
    // What to do with a file that lacks the value: MissingMark keeps the old name and gives a
    // reason, MissingUnchanged keeps it and gives none.
    MetadataMissing m_missing;
    // Lets the modification time stand in for a missing date taken, as the plain.jpg row with this
    // set shows.
    bool m_bModifiedLast;
    const char* m_pszName;   // what the rule makes of "x" in place of the whole name
    const char* m_pszReason; // why it is unusable, or empty
};

// Runs each row on its own rule and checks both results, as a right name with a stray reason would
// still be wrong.
TEST_F(MetadataFiles, FilesValuesAndFormatsGiveTheirNames)
{
    constexpr const char* kDefault = CDateFormat::kDefault;
    // Some rows settle which value wins. taken.jpg also holds a digitized date in 2000, which must
    // lose to the original one; digitized.jpg has nothing else, so its own is used. The "+09:00"
    // in xmp.png is not applied: 05:06:07 stays as written, unlike the UTC time of a video. "%j"
    // is the day of the year: 31+28+31+30+31 = 151 days come before 1 June 2021, so it gives 152.
    // "%f" repeats the "25" as it was stored, and gives "000" where there is no fraction.
    const Case cases[] = {
        {"taken.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "2021-06-01 12.34.56", ""},
        {"taken.jpg", FieldDateTaken, "%Y%m%d_%H%M%S.%f", 2, MissingMark, false,
         "20210601_123456.25", ""},
        {"taken.jpg", FieldDateTaken, "%y-%j %%", 2, MissingMark, false, "21-152 %", ""},
        {"digitized.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "2020-02-29 23.59.59",
         ""},
        {"digitized.jpg", FieldDateTaken, "%f", 2, MissingMark, false, "000", ""},
        {"xmp.png", FieldDateTaken, kDefault, 2, MissingMark, false, "2019-03-04 05.06.07", ""},
        // The XMP beside the EXIF of a JPEG.
        {"xmp.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "2019-03-04 05.06.07", ""},
        {"raw.tif", FieldDateTaken, kDefault, 2, MissingMark, false, "2018-07-08 09.10.11", ""},
        {"raw.tif", FieldCameraMake, "", 2, MissingMark, false, "NIKON", ""},
        // A container keeps UTC; the name shows local time.
        {"clip.mp4", FieldDateTaken, kDefault, 2, MissingMark, false, "2020-01-02 05.04.05", ""},
        {"clip.mov", FieldDateTaken, kDefault, 2, MissingMark, false, "2020-01-02 05.04.05", ""},
        {"clip.mkv", FieldDateTaken, kDefault, 2, MissingMark, false, "2020-01-02 05.04.05", ""},
        {"plain.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "x",
         "This file holds no date taken"},
        {"plain.jpg", FieldDateTaken, kDefault, 2, MissingUnchanged, false, "x", ""},
        {"plain.jpg", FieldDateTaken, "%Y-%m-%d %H.%M.%S.%f", 2, MissingMark, true,
         "2020-09-13 14.26.40.123", ""},
        {"plain.jpg", FieldDateModified, kDefault, 2, MissingMark, false, "2020-09-13 14.26.40",
         ""},
        {"baddate.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "x",
         "The date taken in this file is not a valid date"},
        {"nodate.mp4", FieldDateTaken, kDefault, 2, MissingMark, false, "x",
         "This file holds no date taken"},
        {"fake.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "x",
         "This file holds no date taken (it is not an image or a video that can be read)"},
        {"fake.jpg", FieldCameraModel, kDefault, 2, MissingMark, false, "x",
         "This file holds no camera model (it is not an image that can be read)"},
        {"fake.jpg", FieldArtist, "", 2, MissingMark, false, "x",
         "This file holds no artist (it is not an audio file that can be read)"},
        {"taken.jpg", FieldCameraMake, "", 2, MissingMark, false, "Canon", ""},
        {"taken.jpg", FieldCameraModel, "", 2, MissingMark, false, "EOS R_5", ""},
        {"taken.jpg", FieldLens, "", 2, MissingMark, false, "RF 24-105mm", ""},
        // Orientation 6: the 8 by 6 picture is shown turned, 6 wide.
        {"taken.jpg", FieldImageWidth, "", 2, MissingMark, false, "6", ""},
        {"taken.jpg", FieldImageHeight, "", 2, MissingMark, false, "8", ""},
        {"plain.jpg", FieldImageWidth, "", 2, MissingMark, false, "8", ""},
        {"plain.jpg", FieldLens, "", 2, MissingMark, false, "x", "This file holds no lens"},
        {"song.mp3", FieldArtist, "", 2, MissingMark, false, "AC_DC _ Friends", ""},
        {"song.mp3", FieldTitle, "", 2, MissingMark, false, "Title", ""},
        {"song.mp3", FieldTrack, "", 2, MissingMark, false, "03", ""},
        {"song.mp3", FieldTrack, "", 1, MissingMark, false, "3", ""},
        {"song.mp3", FieldDisc, "", 3, MissingMark, false, "002", ""},
        {"song.mp3", FieldYear, "", 2, MissingMark, false, "1999", ""},
        {"song.mp3", FieldGenre, "", 2, MissingMark, false, "Rock", ""},
        {"song.mp3", FieldAlbumArtist, "", 2, MissingMark, false, "Various", ""},
        {"song.flac", FieldAlbum, "", 2, MissingMark, false, "Album", ""},
        {"song.flac", FieldTrack, "", 2, MissingMark, false, "03", ""},
        {"song.flac", FieldAlbumArtist, "", 2, MissingMark, false, "Various", ""},
        {"song.m4a", FieldArtist, "", 2, MissingMark, false, "AC_DC _ Friends", ""},
        {"song.m4a", FieldDisc, "", 1, MissingMark, false, "2", ""},
        {"bare.mp3", FieldArtist, "", 2, MissingMark, false, "x", "This file holds no artist"},
        {"bare.mp3", FieldTrack, "", 2, MissingUnchanged, false, "x", ""},
        {"bare.flac", FieldAlbum, "", 2, MissingMark, false, "x", "This file holds no album"},
        {"bare.m4a", FieldTitle, "", 2, MissingMark, false, "x", "This file holds no title"},
        {"song.mp3", FieldDateTaken, kDefault, 2, MissingMark, false, "x",
         "This file holds no date taken (it is not an image or a video that can be read)"},
        {"gone.jpg", FieldDateTaken, kDefault, 2, MissingMark, false, "x",
         "The date taken cannot be read: No such file or directory"},
    };
    for (const Case& c : cases)
    {
        // The checks below are the same two lines for every row, so a failure needs the file,
        // field and format to say which row it was.
        SCOPED_TRACE(std::string(c.m_pszFile) + " / " + FieldWords(c.m_field) + " / " +
                     c.m_pszFormat);
        // A new cache for each row makes the rule read the file itself, so no row can pass on
        // values an earlier one left behind.
        const CMetadataRule rule(c.m_field, c.m_pszFormat, c.m_nDigits, PlaceWhole, 0, c.m_missing,
                                 c.m_bModifiedLast, std::make_shared<CMetadataCache>());
        CString unusable;
        const CString name = rule.ApplyToFile("x", {s_folder->PathOf(c.m_pszFile), 0}, unusable);
        EXPECT_EQ(name.ToUtf8(), c.m_pszName);
        EXPECT_EQ(unusable.ToUtf8(), c.m_pszReason);
    }
}

// The kept characters are counted from the side the value goes to: left with 4 splits "IMG_7" into
// "IMG_" and "7", right with 2 splits it into "IMG" and "_7". A count past the end, such as 99,
// takes the whole name, and PlaceWhole ignores the count.
TEST_F(MetadataFiles, ValueGoesAtASideAfterTheKeptCharacters)
{
    const struct
    {
        MetadataPlace m_place;
        int m_nKeep;
        const char* m_pszName;
    } cases[] = {
        {PlaceLeft, 0, "2021-06-01 IMG_7"},  {PlaceLeft, 4, "IMG_2021-06-01 7"},
        {PlaceRight, 0, "IMG_7 2021-06-01"}, {PlaceRight, 2, "IMG 2021-06-01_7"},
        {PlaceLeft, 99, "IMG_72021-06-01 "}, {PlaceWhole, 3, "2021-06-01 "},
    };
    // Shared on purpose: the rows differ in placement alone and read the same photo.
    const auto cache = std::make_shared<CMetadataCache>();
    for (const auto& c : cases)
    {
        // The rule adds no separator of its own, so the space comes from the format: before the
        // date at the right, after it otherwise. It is kept even at the end of a name, as in
        // "2021-06-01 ".
        const CMetadataRule rule(FieldDateTaken,
                                 c.m_place == PlaceRight ? " %Y-%m-%d" : "%Y-%m-%d ", 1, c.m_place,
                                 c.m_nKeep, MissingMark, false, cache);
        CString unusable;
        EXPECT_EQ(rule.ApplyToFile("IMG_7", {s_folder->PathOf("taken.jpg"), 0}, unusable).ToUtf8(),
                  c.m_pszName);
    }
}

// Typing in the rule dialog, adding a rule, a second preview: no file is read again, until
// it changes.
TEST_F(MetadataFiles, EachFileIsReadOnceUntilItChanges)
{
    // Both rules of the chain hold this one cache, and its count of opened files is what the case
    // measures.
    const auto cache = std::make_shared<CMetadataCache>();
    CRuleList chain;
    chain.Add(std::make_unique<CMetadataRule>(FieldDateTaken, CDateFormat::kDefault, 2, PlaceLeft,
                                              0, MissingMark, false, cache));
    chain.Add(std::make_unique<CMetadataRule>(FieldCameraModel, "", 2, PlaceRight, 0, MissingMark,
                                              false, cache));
    // Cloned before the first Apply, so the copy cannot have been made with results already in it.
    const CRuleList copy = chain.Clone();
    CString unusable;
    const CString first = chain.Apply("a", {s_folder->PathOf("taken.jpg"), 0}, unusable);
    // The rules run in the order they were added, each on the name the one before made: the date
    // goes before "a", then the model after that.
    EXPECT_EQ(first.ToUtf8(), "2021-06-01 12.34.56aEOS R_5");
    // Two rules wanted two different values, and one opening gave both.
    EXPECT_EQ(cache->GetFilesOpened(), 1);
    EXPECT_EQ(copy.Apply("a", {s_folder->PathOf("taken.jpg"), 0}, unusable), first);
    EXPECT_EQ(cache->GetFilesOpened(), 1);

    // A date modified needs no library at all.
    const CMetadataRule modified(FieldDateModified, "%Y", 2, PlaceWhole, 0, MissingMark, false,
                                 cache);
    EXPECT_EQ(modified.ApplyToFile("a", {s_folder->PathOf("plain.jpg"), 0}, unusable).ToUtf8(),
              "2020");
    EXPECT_EQ(cache->GetFilesOpened(), 1);

    // This case needs a file of its own, since it rewrites the file and the shared samples must
    // stay as they are for the other cases.
    s_folder->AddFile("changing.jpg");
    ASSERT_TRUE(CMetadataSamples::Make(s_folder->BytesOf("changing.jpg")));
    const CMetadataRule taken(FieldDateTaken, "%Y", 2, PlaceWhole, 0, MissingMark, false, cache);
    // The photo has no date yet, so the name stays. This read also puts that lack of a date in the
    // cache, which the change below must overturn.
    EXPECT_EQ(taken.ApplyToFile("a", {s_folder->PathOf("changing.jpg"), 0}, unusable).ToUtf8(),
              "a");
    // Taken after the first read, so that what follows counts the second read alone.
    const long opened = static_cast<long>(cache->GetFilesOpened());
    ASSERT_TRUE(
        CMetadataSamples::SetImageTags(s_folder->BytesOf("changing.jpg"),
                                       {{"Exif.Photo.DateTimeOriginal", "2011:11:11 11:11:11"}}));
    // The read without a date left a reason here; it is cleared so that the check for an empty one
    // below speaks for the second read.
    unusable.Empty();
    EXPECT_EQ(taken.ApplyToFile("a", {s_folder->PathOf("changing.jpg"), 0}, unusable).ToUtf8(),
              "2011");
    EXPECT_TRUE(unusable.IsEmpty());
    // Greater, not one more: how many openings a new read takes is left to the reader, as long as
    // it does not answer from the old entry.
    EXPECT_GT(cache->GetFilesOpened(), opened);
}

// A photo is read from the bytes read of it where they hold all its segments up to the scan,
// else by exiv2 from the file: the same values either way.
TEST_F(MetadataFiles, LargePhotosGiveTheSameValuesWhereverTheirMetadataLies)
{
    const std::string jpeg = ContentOf(s_folder->BytesOf("taken.jpg"));
    // The photo is cut after its first two bytes, the JPEG start marker. With fewer bytes than
    // that substr(2) would throw or the cut would mean nothing.
    ASSERT_GT(jpeg.size(), 2u);
    std::string segments;
    // The length in a JPEG segment counts its own two bytes but not the marker: 0x7532 is 30,002,
    // the 30,000 letters and 2. Three of them put 90,012 bytes in front of the EXIF.
    for (int i = 0; i < 3; ++i) // an application's segments of 30,000 bytes before the EXIF
        segments += std::string("\xff\xef\x75\x32", 4) + std::string(30'000, 'k');
    // Here the bulk lies behind the picture, so the file is large while its headers are still at
    // the start.
    s_folder->AddFile("padded.jpg", jpeg + std::string(200'000, '\0'));
    s_folder->AddFile("late.jpg", jpeg.substr(0, 2) + segments + jpeg.substr(2));
    // The tags of a photo whose headers were read from memory come from its EXIF alone; its
    // size then needs the whole headers, once. Read from the file, it has all at once.
    for (const auto& [name, opened] :
         {std::pair{"taken.jpg", 2}, std::pair{"padded.jpg", 2}, std::pair{"late.jpg", 1}})
    {
        // One cache for the three fields of a file, so that the count at the end covers them
        // together; a new one for each file, so that it starts from zero.
        const auto cache = std::make_shared<CMetadataCache>();
        // The order matters to the count. The date can be had from the EXIF alone, the width then
        // forces the second opening where one is needed, and the model after it must cost nothing
        // more.
        for (const auto& [field, value] :
             {std::pair{FieldDateTaken, "2021-06-01 12.34.56"}, std::pair{FieldImageWidth, "6"},
              std::pair{FieldCameraModel, "EOS R_5"}})
        {
            const CMetadataRule rule(field, CDateFormat::kDefault, 2, PlaceWhole, 0, MissingMark,
                                     false, cache);
            CString unusable;
            EXPECT_EQ(rule.ApplyToFile("a", {s_folder->PathOf(name), 0}, unusable).ToUtf8(), value)
                << name;
        }
        EXPECT_EQ(cache->GetFilesOpened(), opened) << name;
    }
}

// What is read of an image from its EXIF alone, or by exiv2 from memory, is what exiv2 reads
// from the file. The JPEGs after the first few hold segments before their EXIF that make
// exiv2's reading of the whole headers stop early or fail: the EXIF is not theirs then.
TEST_F(MetadataFiles, ImagesGiveWhatExiv2ReadingTheFileGives)
{
    const std::string jpeg = ContentOf(s_folder->BytesOf("taken.jpg"));
    ASSERT_GT(jpeg.size(), 2u);
    // Puts segments directly after the two-byte start marker, ahead of everything else in the
    // photo, where a reader of the headers meets them first.
    const auto before = [&jpeg](const std::string& segments)
    { return jpeg.substr(0, 2) + segments + jpeg.substr(2); };
    std::string comments;
    // A length of 2 covers just the length field, so the comment holds no text. The size is passed
    // to the string because the bytes include a NUL, at which a plain literal would end.
    for (int i = 0; i < 6; ++i) // empty ones: exiv2 counts each as a kind of segment found
        comments += std::string("\xff\xfe\x00\x02", 4);
    // The segment itself is well formed: 0x16 is 22, for 2 bytes of length, 12 of the name with
    // its NUL, 2 of numbering and 4 of profile size. It is that last size which does not match
    // what follows.
    const std::string profile = std::string("\xff\xe2\x00\x16ICC_PROFILE\0\x01\x01", 18) +
                                std::string("\x7f\xff\xff\xff", 4); // claims 2 GiB
    s_folder->AddFile("comments.jpg", before(comments));
    // Eight bytes are two of the four-byte comments.
    s_folder->AddFile("two-comments.jpg", before(comments.substr(0, 8)));
    // A frame header whose length leaves no room for the frame's own fields, such as height and
    // width.
    s_folder->AddFile("short-frame.jpg", before(std::string("\xff\xc0\x00\x02", 4)));
    s_folder->AddFile("bad-profile.jpg", before(profile));
    for (const char* name :
         {"taken.jpg", "digitized.jpg", "plain.jpg", "baddate.jpg", "xmp.jpg", "xmp.png", "raw.tif",
          "fake.jpg", "song.mp3", "clip.mp4", "comments.jpg", "two-comments.jpg", "short-frame.jpg",
          "bad-profile.jpg"})
    {
        SCOPED_TRACE(name);
        // Three readings of one file: the tags alone, the whole image group, and exiv2 on the file
        // itself, which is the measure for the other two. Each gets a fresh object so that nothing
        // carries over.
        FileMetadata tags;
        FileMetadata read;
        FileMetadata direct;
        CMetadataReader::Read(s_folder->BytesOf(name), GroupImageTags, tags);
        CMetadataReader::Read(s_folder->BytesOf(name), GroupImage, read);
        CMetadataReader::ReadImageFromFile(s_folder->BytesOf(name), direct);
        // Joins all the values into one string, so that a single comparison covers them and a
        // failure shows each of them side by side. A missing date and a bad one come out
        // differently.
        const auto text = [](const FileMetadata& values)
        {
            const std::optional<MetadataDate>& date = values.m_dateTaken;
            return (values.m_bIsImage ? "image " : "no image ") +
                   (date ? CDateFormat::Format(*date, "%Y-%m-%d %H.%M.%S.%f") : "no date") +
                   (values.m_bBadDateTaken ? " bad|" : "|") + values.m_strMake + "|" +
                   values.m_strModel + "|" + values.m_strLens;
        };
        EXPECT_EQ(text(tags), text(direct));
        EXPECT_EQ(text(read), text(direct));
        // The size is compared for the full reading alone, as the tags by themselves do not settle
        // it.
        EXPECT_EQ(read.m_nWidth, direct.m_nWidth);
        EXPECT_EQ(read.m_nHeight, direct.m_nHeight);
    }
}

// Past its budget the cache forgets the files used least recently; what it gives stays the
// same, a forgotten file is only read again.
TEST_F(MetadataFiles, TheCacheForgetsTheLeastRecentlyUsedPastItsBudget)
{
    const CString taken = s_folder->PathOf("taken.jpg");
    const CString digitized = s_folder->PathOf("digitized.jpg");
    const CString raw = s_folder->PathOf("raw.tif");
    const CString xmp = s_folder->PathOf("xmp.png");
    // Has the default budget, so nothing is pushed out of it. It serves as the yardstick for the
    // size of three photos and later for the right values.
    const auto ample = std::make_shared<CMetadataCache>();
    for (const CString& path : {taken, digitized, raw})
        ample->Get(path, GroupImage);
    // A million photos of this kind fit in the default budget.
    EXPECT_LT(ample->GetBytes() / 3 * 1'000'000, CMetadataCache::kDefaultBudgetBytes);

    // The budget is exactly what the three photos took above, so those three fit and a fourth
    // cannot join them without one leaving.
    const auto bounded = std::make_shared<CMetadataCache>(ample->GetBytes(), 1);
    // The second request for taken.jpg opens nothing but makes it the latest used. The order from
    // oldest is then digitized, raw, taken.
    for (const CString& path : {taken, digitized, raw, taken})
        bounded->Get(path, GroupImage);
    EXPECT_EQ(bounded->GetFilesOpened(), 3);
    bounded->Get(xmp, GroupImage); // the digitized one has waited longest
    EXPECT_LE(bounded->GetBytes(), ample->GetBytes());
    // Four files have been asked for, so fewer than four entries means that at least one was
    // dropped.
    EXPECT_LT(bounded->GetCount(), 4u);
    EXPECT_EQ(bounded->GetFilesOpened(), 4);
    // Still 56 seconds from 12:34:56, and the count stays at 4: the photo asked for twice
    // survived. Dropping by order of arrival would have lost it, as it came first.
    EXPECT_EQ(bounded->Get(taken, GroupImage)->m_dateTaken->m_nSecond, 56);
    EXPECT_EQ(bounded->GetFilesOpened(), 4);
    // Asking for the dropped photo brings the fifth opening, which shows that it was this one that
    // left.
    const auto again = bounded->Get(digitized, GroupImage);
    EXPECT_EQ(bounded->GetFilesOpened(), 5);
    // Stops the case here if there is no date, as the next check looks inside it.
    ASSERT_TRUE(again->m_dateTaken);
    EXPECT_EQ(CDateFormat::Format(*again->m_dateTaken, CDateFormat::kDefault),
              CDateFormat::Format(*ample->Get(digitized, GroupImage)->m_dateTaken,
                                  CDateFormat::kDefault));
    // The request just made of the ample cache was answered from memory, so it stays at its first
    // three openings.
    EXPECT_EQ(ample->GetFilesOpened(), 3);

    // One file larger than the whole budget is still kept while it is the latest.
    const auto tiny = std::make_shared<CMetadataCache>(1, 1);
    tiny->Get(taken, GroupImage);
    tiny->Get(taken, GroupImage);
    // Each entry is over a budget of one byte. Were the newest dropped too, the second request
    // would have opened the file again.
    EXPECT_EQ(tiny->GetFilesOpened(), 1);
    EXPECT_EQ(tiny->GetCount(), 1u);
}

// A FIFO would hold a library up for ever: it is never opened.
TEST_F(MetadataFiles, ItemsThatAreNoFilesAreNotOpened)
{
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here,
    // so the kind of item has to be found out before an open. The .jpg ending makes it look like
    // something worth reading.
    ASSERT_EQ(mkfifo(s_folder->BytesOf("pipe.jpg").c_str(), 0600), 0);
    s_folder->AddFolder("folder.mp3");
    const auto cache = std::make_shared<CMetadataCache>();
    const CMetadataRule rule(FieldDateTaken, "%Y", 2, PlaceWhole, 0, MissingMark, false, cache);
    CString unusable;
    EXPECT_EQ(rule.ApplyToFile("a", {s_folder->PathOf("pipe.jpg"), 0}, unusable).ToUtf8(), "a");
    EXPECT_EQ(unusable.ToUtf8(), "The date taken cannot be read: it is not a regular file");
    unusable.Empty();
    // The name is not looked at here; the FIFO above covers that, and a folder differs in its
    // reason.
    rule.ApplyToFile("a", {s_folder->PathOf("folder.mp3"), 0}, unusable);
    EXPECT_EQ(unusable.ToUtf8(), "The date taken cannot be read: it is a folder");
    EXPECT_EQ(cache->GetFilesOpened(), 0);
}

// A few bytes of a QuickTime header that exiv2's own video reader loops on for ever (found
// by the fuzz target): the container is left to MediaInfo, and the rule says why.
TEST_F(MetadataFiles, ADamagedVideoHeaderDoesNotHoldTheReaderUp)
{
    // The literal is in pieces because a hex escape runs on over hex digits: "\x00" directly
    // before "ftyp" would swallow the "f". The 14 is needed for the NULs, at which the string
    // would otherwise end. The first four bytes are the size of the part, most significant first.
    const std::string header = std::string("\x35\x45\x00\x00"
                                           "ftyp"
                                           "\x00\x00\x00"
                                           "iv2",
                                           14) +
                               std::string(63, '\x17') + "10Bqs\n";
    // The same bytes under three endings: the .mov is walked as a video and found damaged, while
    // the other two are just not readable as what the rule wants.
    const struct
    {
        const char* m_pszName;
        const char* m_pszReason;
    } cases[] = {
        // Its first part claims 850 MiB of a file of 80 bytes.
        {"loop.mov", "The date taken cannot be read: the video is damaged (a part runs past the "
                     "end of the file; it may be cut off)"},
        {"loop.flac",
         "This file holds no date taken (it is not an image or a video that can be read)"},
        {"loop.jpg",
         "This file holds no date taken (it is not an image or a video that can be read)"},
    };
    for (const auto& c : cases)
    {
        s_folder->AddFile(c.m_pszName, header);
        const CMetadataRule rule(FieldDateTaken, "%Y", 2, PlaceWhole, 0, MissingMark, false,
                                 std::make_shared<CMetadataCache>());
        CString unusable;
        EXPECT_EQ(rule.ApplyToFile("a", {s_folder->PathOf(c.m_pszName), 0}, unusable).ToUtf8(),
                  "a");
        EXPECT_EQ(unusable.ToUtf8(), c.m_pszReason) << c.m_pszName;
    }
}

// Overwrites four bytes with the most significant first, the order of MP4 size and count fields.
// They must lie within the string, which is not made longer.
void PutBigEndian32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    // The shift goes 24, 16, 8, 0, and the cast keeps the low eight bits: 0x7fffffff is written as
    // 7f ff ff ff.
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

// Videos as a broken muxer or a cut-off copy leaves them. MediaInfo 23.04 throws
// std::bad_alloc on the first (an edit list that claims two billion entries) and spends a
// minute on the second (a time table that does): they are read in a child whose address
// space and processor time are bounded, so a reader that takes either fails the test
// instead of taking the machine.
TEST_F(MetadataFiles, DamagedVideosCostLittleAndGiveTheirReason)
{
    const std::string mp4 = ContentOf(s_folder->BytesOf("clip.mp4"));
    const std::string mkv = ContentOf(s_folder->BytesOf("clip.mkv"));
    // Works on its own copy, so each row starts from the good video. An offset of 8 skips the four
    // letters of the type and four bytes of version and flags, to reach the entry count of "elst"
    // and "stts".
    const auto patched = [](std::string bytes, const char* box, long after, std::uint32_t value)
    {
        // after: from the box's type; -4 is its size
        const std::size_t at = bytes.find(box);
        // The offset can be negative, so the sum is made with signed numbers before it goes back
        // to a size.
        if (at != std::string::npos)
            PutBigEndian32(bytes, static_cast<std::size_t>(static_cast<long>(at) + after), value);
        return bytes;
    };
    // Each is eight bytes, a size of 8 and the type, so nothing is inside. The walk allows
    // kMaxParts, and with the parts already before the header these are enough to go past it.
    std::string parts; // empty "free" boxes
    for (int i = 0; i < CContainerDate::kMaxParts; ++i)
        parts += std::string("\0\0\0\x08"
                             "free",
                             8);
    constexpr const char* kCutOff = "The date taken cannot be read: the video is damaged (a part "
                                    "runs past the end of the file; it may be cut off)";
    // The names and reasons expected here are compared in the parent, while the child uses just
    // the file names. cut.mp4 ends 100 bytes before the "moov" type, inside the media data.
    // tiny.mp4 gives its movie header a size of 10, of which 8 are the size and type, so no date
    // fits.
    const struct
    {
        const char* m_pszName;
        std::string m_content;
        const char* m_pszNameMade;
        const char* m_pszReason;
    } cases[] = {
        // The date comes before what is damaged.
        {"edits.mp4", patched(mp4, "elst", 8, 0x7fffffff), "2020-01-02 05.04.05", ""},
        {"times.mp4", patched(mp4, "stts", 8, 0x7fffffff), "2020-01-02 05.04.05", ""},
        // The media data claims 4 GiB, and the header after it is never reached.
        {"huge.mp4", patched(mp4, "mdat", -4, 0xfffffff0), "a", kCutOff},
        {"cut.mp4", mp4.substr(0, mp4.find("moov") - 100), "a", kCutOff},
        {"tiny.mp4", patched(mp4, "mvhd", -4, 10), "a",
         "The date taken cannot be read: the video is damaged (its movie header is cut off)"},
        {"cut.mkv", mkv.substr(0, 60), "a", kCutOff},
        // More empty parts before the header than any muxer writes: the bound on the walk
        // acts, and says so.
        {"parts.mp4", mp4.substr(0, 32) + parts + mp4.substr(32), "a",
         "The date taken cannot be read: the video is damaged (it has too many parts before its "
         "header)"},
    };
    // Written before the fork, so the child has nothing to do but read.
    for (const auto& c : cases)
        s_folder->AddFile(c.m_pszName, c.m_content);

    // A check that fails in the child would not be seen by the test run, so the child sends its
    // results through this pipe as plain text and the parent checks them.
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(results[0]);
        // Twenty seconds of processor time, not of waiting. Once they are spent the kernel ends
        // the child, and the parent reports the signal.
        const rlimit seconds{20, 20};
        ::setrlimit(RLIMIT_CPU, &seconds);
#ifndef __SANITIZE_ADDRESS__ // its shadow memory needs far more address space
        // What the process holds now and 256 MiB more.
        long pages = 0;
        // The first number in statm is the size of the whole address space in pages, the same
        // thing RLIMIT_AS bounds.
        std::ifstream("/proc/self/statm") >> pages;
        // The limit counts what is already mapped, so the allowance has to be added to it: with
        // pages of 4,096 bytes, 50,000 of them are 204,800,000 bytes, and the limit becomes
        // 473,235,456.
        const rlim_t bytes =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
            (rlim_t(256) << 20);
        const rlimit space{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &space);
#endif
        std::string text;
        // No exception may leave the child: the test framework would catch it there and go on with
        // the remaining cases in a second process.
        try
        {
            const auto cache = std::make_shared<CMetadataCache>();
            const CMetadataRule rule(FieldDateTaken, CDateFormat::kDefault, 2, PlaceWhole, 0,
                                     MissingMark, false, cache);
            for (const auto& c : cases)
            {
                CString unusable;
                const CString name =
                    rule.ApplyToFile("a", {s_folder->PathOf(c.m_pszName), 0}, unusable);
                // One line for each file, name and reason parted by a tab, in the order of the
                // table; the parent builds its expected text the same way.
                text += name.ToUtf8() + "\t" + unusable.ToUtf8() + "\n";
            }
        }
        catch (...)
        {
            // Ends the child without exit handlers or static destructors, which belong to the
            // parent's run. The number differs from the 1 of a failed write, so the message tells
            // them apart.
            std::_Exit(3); // out of memory, most likely
        }
        // The text is a few short lines and goes out in one call; a partial write counts as a
        // failure.
        const bool written =
            ::write(results[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        std::_Exit(written ? 0 : 1);
    }
    ::close(results[1]);
    std::string text;
    char buffer[4096];
    // Ends when the child has exited, since the parent's own writing end is closed by now; with it
    // open, read would wait for ever. The reading comes before waitpid so that a child with more
    // to say than the pipe holds is not left stuck.
    for (ssize_t got; (got = ::read(results[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(results[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the text, because a child that was stopped leaves it empty or short, and the
    // signal or status says more than the difference would.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
    std::string expected;
    for (const auto& c : cases)
        expected += std::string(c.m_pszNameMade) + "\t" + c.m_pszReason + "\n";
    EXPECT_EQ(text, expected);
}

// The containers only MediaInfo knows here are read by the helper program; the cache keeps
// what it said, so a second preview starts none.
TEST_F(MetadataFiles, VideosThatOnlyMediaInfoKnowsAreReadByTheHelper)
{
    ASSERT_TRUE(CMetadataSamples::Make(s_folder->BytesOf("clip.wmv"),
                                       {{"creation_time", "2020-01-02T03:04:05Z"}}));
    // No creation time is given to this one or the next, so they are videos that can be read but
    // hold no date, which has a reason of its own.
    ASSERT_TRUE(CMetadataSamples::Make(s_folder->BytesOf("clip.avi")));
    ASSERT_TRUE(CMetadataSamples::Make(s_folder->BytesOf("clip.m2ts")));
    s_folder->AddFile("fake.avi", "this is a text, not a video");
    const struct
    {
        const char* m_pszFile;
        const char* m_pszName;
        const char* m_pszReason;
    } cases[] = {
        {"clip.wmv", "2020-01-02 05.04.05", ""},
        {"clip.avi", "a", "This file holds no date taken"},
        {"clip.m2ts", "a", "This file holds no date taken"},
        {"fake.avi", "a",
         "This file holds no date taken (it is not an image or a video that can be read)"},
    };
    const auto cache = std::make_shared<CMetadataCache>();
    const CMetadataRule rule(FieldDateTaken, CDateFormat::kDefault, 2, PlaceWhole, 0, MissingMark,
                             false, cache);
    // The counter belongs to the process and other cases start helpers too, so the difference is
    // what counts.
    const std::int64_t started = CVideoProbe::GetStarted();
    // The second round must give the same names and reasons from the cache, the failures included.
    for (int preview = 0; preview < 2; ++preview)
        for (const auto& c : cases)
        {
            CString unusable;
            EXPECT_EQ(rule.ApplyToFile("a", {s_folder->PathOf(c.m_pszFile), 0}, unusable).ToUtf8(),
                      c.m_pszName)
                << c.m_pszFile;
            EXPECT_EQ(unusable.ToUtf8(), c.m_pszReason) << c.m_pszFile;
        }
    // Four files, one helper each, over eight requests. The text posing as an .avi costs one as
    // well, as it takes the helper to find out.
    EXPECT_EQ(CVideoProbe::GetStarted() - started, 4);
}

// A helper that cannot be started, answers badly, takes too long, spins or asks for more
// memory than it may have: its file gets a reason, and the preview goes on at once.
TEST_F(MetadataFiles, AHelperThatFailsGivesItsFileAReason)
{
    ASSERT_TRUE(CMetadataSamples::Make(s_folder->BytesOf("helper.wmv"),
                                       {{"creation_time", "2020-01-02T03:04:05Z"}}));
    // Writes a small shell program and returns its path. The mode must allow execution, or the
    // helper would fail to start and each script would test the same thing.
    const auto script = [](const char* name, const std::string& body)
    {
        s_folder->AddFile(name, "#!/bin/sh\n" + body + "\n");
        ::chmod(s_folder->BytesOf(name).c_str(), 0700);
        return s_folder->BytesOf(name);
    };
    // What it answers once it has the 256 MiB it asks for: a date, which a helper bounded to
    // less never gives.
    const std::string hungry = script(
        "hungry.sh", "sleep 0.3\nexec awk 'BEGIN { s = \"x\"; for (i = 0; i < 28; ++i) s = s s; "
                     "printf \"kelvane-probe 1\\nmedia 1\\nencoded 2020-01-02 03:04:05 "
                     "UTC\\ntagged \\nend\\n\" }'");
    constexpr const char* kBecause = "The date taken cannot be read: ";
    const struct
    {
        // The limits, as the rows show, are bytes of address space with 0 for no bound, seconds of
        // processor time, and milliseconds of waiting. 300 milliseconds are worded as "1 second".
        // "yes" writes without end, so its reason shows that the output is given up on as well.
        // The sleeping script uses exec so that the process started is the sleep itself, with no
        // shell around it.
        std::string m_strProgram;
        CVideoProbe::Limits m_limits;
        std::string m_strReason;
    } cases[] = {
        {"/nonexistent/kelvane-probe", CVideoProbe::kLimits,
         "the program that reads this kind of video cannot be started "
         "(/nonexistent/kelvane-probe: No such file or directory)"},
        {"/bin/echo", CVideoProbe::kLimits,
         "the program that reads this kind of video gave no answer that can be read"},
        {"/usr/bin/yes", CVideoProbe::kLimits,
         "the program that reads this kind of video gave no answer that can be read"},
        {script("sleeping.sh", "exec sleep 60"),
         {0, 10, 300},
         "reading it took longer than 1 second; the video may be damaged"},
        {script("spinning.sh", "while :; do :; done"),
         {0, 1, 30'000},
         "reading it took more than 1 second of processor time; the video may be damaged"},
        {hungry,
         {std::uint64_t{128} << 20, 10, 30'000},
         "the program that reads this kind of video gave no answer that can be read"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_strProgram);
#ifdef __SANITIZE_ADDRESS__
        if (c.m_strProgram == hungry) // the bound on address space is not set then
            continue;
#endif
        // Holds for the whole process until the next call, so it comes before each rule that is to
        // use it.
        CVideoProbe::SetProgram(c.m_strProgram, c.m_limits);
        // The same video is read each time, so a shared cache could answer with the result of the
        // helper before.
        const CMetadataRule rule(FieldDateTaken, CDateFormat::kDefault, 2, PlaceWhole, 0,
                                 MissingMark, false, std::make_shared<CMetadataCache>());
        CString unusable;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rule.ApplyToFile("a", {s_folder->PathOf("helper.wmv"), 0}, unusable).ToUtf8(),
                  "a");
        // Well below the 60 seconds of the sleeping script, so a helper that is merely waited for
        // fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(unusable.ToUtf8(), kBecause + c.m_strReason);
    }
    // The hungry helper answers where it may have what it asks for; so does the real one.
    for (const std::string& program : {hungry, std::string()})
    {
        // No memory bound this time. The script doubles one letter 28 times, 2^28 or 268,435,456
        // bytes, which did not fit in the 128 MiB it had above. Its date has to come out here, or
        // the refusal above might have had another cause.
        CVideoProbe::SetProgram(program, {0, 10, 30'000});
        const CMetadataRule rule(FieldDateTaken, CDateFormat::kDefault, 2, PlaceWhole, 0,
                                 MissingMark, false, std::make_shared<CMetadataCache>());
        CString unusable;
        EXPECT_EQ(rule.ApplyToFile("a", {s_folder->PathOf("helper.wmv"), 0}, unusable).ToUtf8(),
                  "2020-01-02 05.04.05")
            << program << ": " << unusable.ToUtf8();
    }
}

// The answer is accepted as a whole or not at all: the version, the four lines in their fixed
// order and "end" with nothing after it. A helper stopped half-way or another program's output
// thus cannot pass for a result.
TEST(VideoProbe, TakesOnlyAnAnswerOfItsOwnForm)
{
    // Empty values are allowed, as the second row shows; a tab inside one or a carriage return is
    // not. The first row has "UTC" before the date, while the hungry script above puts it after.
    const struct
    {
        const char* m_pszText;
        bool m_bAnswer;
    } cases[] = {
        {"kelvane-probe 1\nmedia 1\nencoded UTC 2020-01-02 03:04:05\ntagged \nend\n", true},
        {"kelvane-probe 1\nmedia 0\nencoded \ntagged \nend\n", true},
        {"kelvane-probe 2\nmedia 1\nencoded \ntagged \nend\n", false},
        {"kelvane-probe 1\nmedia 2\nencoded \ntagged \nend\n", false},
        {"kelvane-probe 1\nmedia 1\nencoded \ntagged \n", false}, // cut off
        {"kelvane-probe 1\nmedia 1\nencoded \ntagged \nend\nmore\n", false},
        {"kelvane-probe 1\nmedia 1\ntagged \nencoded \nend\n", false},
        {"kelvane-probe 1\nmedia 1\nencoded a\tb\ntagged \nend\n", false},
        {"kelvane-probe 1\r\nmedia 1\nencoded \ntagged \nend\n", false},
        {"", false},
    };
    for (const auto& c : cases)
    {
        CVideoProbe::Answer answer;
        EXPECT_EQ(CVideoProbe::Parse(c.m_pszText, answer), c.m_bAnswer) << c.m_pszText;
    }
    // One character over the limit in an answer that otherwise has the right form, so its length
    // is the one thing to refuse it for.
    std::string tooLong = "kelvane-probe 1\nmedia 1\nencoded " +
                          std::string(CVideoProbe::kMaxText + 1, '1') + "\ntagged \nend\n";
    CVideoProbe::Answer answer;
    EXPECT_FALSE(CVideoProbe::Parse(tooLong, answer));
}

// Check returns the message for the user, and an empty one means the format can be used.
TEST(DateFormat, ChecksWhatIsTyped)
{
    EXPECT_EQ(CDateFormat::Check(CDateFormat::kDefault), "");
    // Read from the left in pairs: "%Y", "%%", "%f". The middle pair is a percent sign and does
    // not start the field after it.
    EXPECT_EQ(CDateFormat::Check("%Y%%%f"), "");
    // An empty format would give an empty date. The wording is left open here, unlike the two
    // messages below.
    EXPECT_NE(CDateFormat::Check(""), "");
    EXPECT_EQ(CDateFormat::Check("%Y-%q"),
              "%q is not a field of the format; it knows %Y %y %m %d %H %M %S %j %f and %%");
    EXPECT_EQ(CDateFormat::Check("%Y %"), "A lone % ends the format: write %% for a percent sign");
}

// The separators may be those of EXIF or of ISO 8601, and the seconds or the whole time may be
// left out. What is there has to be real: 29 February passes in 2024 and not in 2023, and hour 24
// is refused.
TEST(MetadataDate, ParsesOnlyRealDates)
{
    // Zeros and blanks between the colons are what cameras without a set clock write, so they must
    // count as no date. A point with no digits after it and any trailing text are refused too.
    const struct
    {
        const char* m_pszText;
        bool m_bDate;
    } cases[] = {
        {"2021:06:01 12:34:56", true},
        {"2021-06-01T12:34:56Z", true},
        {"2021-06-01T12:34", true},
        {"2021-06-01", true},
        {"2024:02:29 00:00:00", true},
        {"2023:02:29 00:00:00", false},
        {"0000:00:00 00:00:00", false},
        {"    :  :     :  :  ", false},
        {"2021:06:01 24:00:00", false},
        {"2021:06:01 12:34:56 junk", false},
        {"", false},
        {"2021:06:01 12:34:56.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MetadataDate::Parse(c.m_pszText).has_value(), c.m_bDate) << c.m_pszText;
}

// The sentence mentions the settings that apply to the field: a format for a date, digits for a
// number. The choice for a missing value is put in words when it marks the file; left unchanged,
// it goes unsaid.
TEST(MetadataRule, DescribesItsSettings)
{
    EXPECT_EQ(
        CMetadataRule(FieldDateTaken, CDateFormat::kDefault, 2, PlaceWhole, 0, MissingMark, true)
            .Describe()
            .ToUtf8(),
        "Metadata: date taken as %Y-%m-%d %H.%M.%S, else the date modified, in place of "
        "the name; a file without it is a bad name");
    // Covers the plural as well: 2 gives "digits" while 1 gives "character".
    EXPECT_EQ(
        CMetadataRule(FieldTrack, "", 2, PlaceLeft, 1, MissingUnchanged, false).Describe().ToUtf8(),
        "Metadata: track number, 2 digits, at the left, keeping 1 character");
}

} // namespace
