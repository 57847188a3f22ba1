// Every fixed text of the news generator: the rules, the credit lines, the
// rows of its screens and the ERROR banner.  All code page 437 bytes
// ("\xCD" is the double rule, "\xFE" the small square).
#pragma once

#include <array>
#include <string_view>

namespace tidings {

// 79 x double rule: written from column 1 it leaves column 80 untouched.
inline constexpr std::string_view RuleLine =
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD";

// The credit line of the news file (79 characters).
inline constexpr std::string_view CreditLine =
    " TIDINGS v1.4 - News generator for TriBBS - (c) HARBOR BBS - Call HARBOR BBS!  ";

// The input screen, rows 2, 3, 6, 22 and 23 (rows 1, 4, 21, 24 are RuleLine).
inline constexpr std::string_view kInputTitleRow =
    "                             TIDINGS  Version 1.4                              ";
inline constexpr std::string_view kInputSubtitleRow =
    "     Einfacher News-Generator zu TriBBS / Simple news generator for TriBBS     ";
// 86 characters: the last six blanks run on to row 7.
inline constexpr std::string_view kInputPromptRow =
    " Bitte Text eingeben (max. 9 Zeilen)  /  Please enter text                            ";
inline constexpr std::string_view kInputFooterRow =
    "                      Create News file uses @X-color code                      ";
inline constexpr std::string_view kInputCreditRow =
    "            Written by the HARBOR BBS team  *  HARBOR BBS, Germany             ";

// The closing screen, rows 2 and 4; row 3 is kClosingFilePrefix, the
// directory, "\", the name and kClosingFileSuffix.
inline constexpr std::string_view kClosingTitleRow = " TIDINGS Version 1.4";
inline constexpr std::string_view kClosingFilePrefix = " File ";
inline constexpr std::string_view kClosingFileSuffix = " created.";
inline constexpr std::string_view kClosingCreditRow =
    " (c) HARBOR BBS, Germany  *  Call HARBOR BBS: +49 40 555 01 37";

// Rows 2 and 3 of the error and configuration-missing screens.
inline constexpr std::string_view kProgramTitleRow =
    " TIDINGS v1.4 \xFE News generator for the TriBBS Bulletin Board System.";
inline constexpr std::string_view kMakerRow = " Written by the HARBOR BBS team, Germany.";

// The error sentence: kErrorSentenceStart, " ", the number, " ", kErrorSentenceEnd.
inline constexpr std::string_view kErrorSentenceStart = "                        Es ist Fehler";
inline constexpr std::string_view kErrorSentenceEnd = "aufgetreten ! ";

// The configuration-missing message: prefix, ConfigFileName, suffix.
inline constexpr std::string_view kConfigMissingPrefix = "Configurations file ";
inline constexpr std::string_view kConfigMissingSuffix = " not found!";

// The ERROR banner: row, column and text of each of its seven rows.
struct BannerRow {
  int row;
  int column;
  std::string_view text;
};
inline constexpr std::array<BannerRow, 7> kErrorBanner = {{
    {8, 18, " ####### ######  ######   #####  ######     ## "},
    {9, 19, " ##   #  ##  ##  ##  ## ##   ##  ##  ##    ## "},
    {10, 19, " ##      ##  ##  ##  ## ##   ##  ##  ##    ## "},
    {11, 19, " ####    #####   #####  ##   ##  #####     ## "},
    {12, 19, " ##      ####    ####   ##   ##  ####      ## "},
    {13, 19, " ##   #  ## ##   ## ##  ##   ##  ## ##        "},
    {14, 18, " ####### ###  ## ###  ##  #####  ###  ##    ## "},
}};

}  // namespace tidings
