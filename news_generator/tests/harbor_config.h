// The configuration the tests run tidings with, as values and as the bytes
// of a configuration file, and the news file it gives for nine lines.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/news_data.h"
#include "files/dos_files.h"
#include "writer/news_writer.h"

namespace tidings::testing {

// The values of a configuration, in file order.
inline std::vector<std::string> ValuesOf(const NewsConfig& config) {
  std::vector<std::string> values;
  for (const NewsConfigValue& value : kNewsConfigValues) values.push_back(config.*value.member);
  return values;
}

// A configuration file of the first `count` values of `config`, each on a
// line of its own ended by CR LF.
inline std::string ConfigFileText(const NewsConfig& config, std::size_t count = kNewsConfigValues.size()) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += config.*kNewsConfigValues[i].member + "\r\n";
  return text;
}

// `config`'s file after a second conversion to CR LF: each value ended by
// CR CR LF, so a reader that splits at CR LF alone moves the values down.
inline std::string CrCrLfConfigFileText(const NewsConfig& config) {
  std::string text;
  for (const std::string& value : ValuesOf(config)) text += value + "\r\r\n";
  return text;
}

// The board's configuration with its news in `news_directory`: colour codes
// frame @X0E, header @X0F, headlines @X0B and body @X07.
inline NewsConfig HarborValues(std::string_view news_directory, std::string_view date_style = "") {
  NewsConfig config;
  config.HeaderTitle = "HARBOR BBS News";
  config.ReservedValue = "0";
  config.NewsDirectory = news_directory;
  config.NewsFileName = "NEWS.TXT";
  config.DateStyle = date_style;
  config.HeaderSubtitle = "Neues aus dem Hafen";
  config.LeadLine = "@X0BWelcome!";
  config.TailText = "@X07Bye.";
  config.FrameColour = "@X0E";
  config.HeaderColour = "@X0F";
  config.HeadlineColour = "@X0B";
  config.BodyColour = "@X07";
  return config;
}

// Its configuration file: the first `count` values, one per CR LF line.
inline std::string HarborConfig(std::string_view news_directory, std::string_view date_style = "",
                                std::size_t count = kNewsConfigValues.size()) {
  return ConfigFileText(HarborValues(news_directory, date_style), count);
}

// The news file a run with HarborConfig writes for the nine lines on
// `today`.  The layout itself is pinned byte by byte by the writer's tests
// (writer_format_test.cpp); these tests check what the program puts in it.
inline std::string ExpectedHarborNews(const std::array<std::string, 9>& lines, const DosDate& today,
                                      std::string_view date_style = "") {
  return FormatNewsFile(HarborValues("C:\\TRIBBS\\TXT", date_style), lines, PrepareDate(today), today);
}

}  // namespace tidings::testing
