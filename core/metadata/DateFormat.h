#pragma once

#include "metadata/MetadataDate.h"

#include <string>

// A strftime-like date format: %Y %y %m %d %H %M %S %j as strftime has them, %f for the
// sub-seconds, %% for a percent sign; every other character stands for itself. Only fields
// that give the same text in every locale are known, so a name never depends on one.
class CDateFormat
{
public:
    static constexpr const char* kDefault = "%Y-%m-%d %H.%M.%S";

    // Empty where the format is sound, else what is wrong with it, for the user.
    static std::string Check(const std::string& format);
    // The date in the format; a format that fails Check gives its unknown fields as typed.
    static std::string Format(const MetadataDate& date, const std::string& format);
};
