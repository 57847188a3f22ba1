// DOS names without a host: parsing, wildcard matching, the errno table
// and the drive map.
#include <gtest/gtest.h>

#include <cerrno>

#include "files/dos_files.h"
#include "files/host_dos_files.h"

namespace tidings {
namespace {

TEST(ParseDosPath, TakesDriveRootAndComponentsApart) {
  struct Case {
    const char* name;
    DosPath expected;
  };
  // A missing drive is 0 and a missing root is false, so "D:NEWS.TXT" keeps its drive but stays
  // relative. The drive letter comes out in upper case while the components keep their case. The
  // doubled separator in "..\A\\B" gives no empty component, and ".." stays a component like the
  // others.
  const Case cases[] = {
      {"C:\\TRIBBS\\TXT", {'C', true, {"TRIBBS", "TXT"}}},
      {"c:/tribbs/txt/", {'C', true, {"tribbs", "txt"}}},
      {"D:NEWS.TXT", {'D', false, {"NEWS.TXT"}}},
      {"..\\A\\\\B", {0, false, {"..", "A", "B"}}},
      {"\\", {0, true, {}}},
      {"E:", {'E', false, {}}},
      {"", {0, false, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseDosPath(c.name), c.expected);
  }
}

TEST(MatchesDosPattern, MatchesNameAndExtensionApart) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // An absent extension counts as an empty one: "*" therefore refuses "NEWS.TXT", while "*.*"
  // accepts "NEWS". In "N?WS.TXT" against "NWS.TXT" the "?" uses up the W, so the pattern's W
  // meets the S and fails. "OLD.*" fails on "OLD.NEWS.TXT" because the name part there is
  // "OLD.NEWS".
  const Case cases[] = {
      // Literal names, regardless of case (code page 437 letters too).
      {"NEWS.TXT", "news.txt", true},
      {"NEWS.TXT", "NEWS.TX", false},
      {"NEWS", "NEWS.TXT", false},
      {"\x84RGER.TXT", "\x8ERGER.txt", true},
      // "*" takes the rest of its part only.
      {"*.BAK", "NEWS.BAK", true},
      {"*.BAK", "NEWS.TXT", false},
      {"N*.*", "NEWS.TXT", true},
      {"N*.*", "N", true},
      {"*", "NEWS", true},
      {"*", "NEWS.TXT", false},
      {"*.*", "NEWS", true},
      {"NE*S.TXT", "NEWXYZ.TXT", true},  // what follows "*" in a part is not looked at
      // "?" is one character, or nothing at the end of its part.
      {"NEW?.TXT", "NEWS.TXT", true},
      {"NEW?.TXT", "NEW.TXT", true},
      {"NEW?.TXT", "NEWSY.TXT", false},
      {"N?WS.TXT", "NWS.TXT", false},
      {"NEWS.???", "NEWS.BA", true},
      {"NEWS.???", "NEWS", true},
      {"????????.???", "A.B", true},
      // The extension starts after the last ".".
      {"*.TXT", "OLD.NEWS.TXT", true},
      {"OLD.*", "OLD.NEWS.TXT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches);
  }
}

TEST(ErrorNumberForErrno, MapsEveryListedErrno) {
  struct Case {
    int host_errno;
    HostTarget target;
    int number;
  };
  // The target matters as much as the errno: ENOENT is 53 for a file or a rename but 76 for a
  // directory, and EEXIST is 58 for a rename but 75 for a file. A change to one row must keep its
  // siblings with the same errno apart.
  const Case cases[] = {
      {ENOENT, HostTarget::kFile, 53},       {ENOENT, HostTarget::kDirectory, 76},
      {ENOENT, HostTarget::kRename, 53},     {ENOTDIR, HostTarget::kFile, 76},
      {EACCES, HostTarget::kFile, 75},       {EPERM, HostTarget::kDirectory, 75},
      {EROFS, HostTarget::kFile, 70},        {ETXTBSY, HostTarget::kFile, 70},
      {EBUSY, HostTarget::kRename, 70},      {ENOSPC, HostTarget::kFile, 61},
      {EDQUOT, HostTarget::kFile, 61},       {EFBIG, HostTarget::kFile, 61},
      {EIO, HostTarget::kFile, 57},          {EMFILE, HostTarget::kFile, 67},
      {ENFILE, HostTarget::kDirectory, 67},  {EXDEV, HostTarget::kRename, 74},
      {EEXIST, HostTarget::kRename, 58},     {EEXIST, HostTarget::kFile, 75},
      {ENAMETOOLONG, HostTarget::kFile, 64}, {ENOMEM, HostTarget::kFile, 7},
      {EBADF, HostTarget::kFile, 51},        {EINVAL, HostTarget::kFile, 51},
      {ENXIO, HostTarget::kFile, 68},        {ENODEV, HostTarget::kDirectory, 68},
      {ENOMEDIUM, HostTarget::kFile, 71},    {EMEDIUMTYPE, HostTarget::kDirectory, 72},
      {ELOOP, HostTarget::kFile, 75},        {EISDIR, HostTarget::kFile, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_errno);
    EXPECT_EQ(ErrorNumberForErrno(c.host_errno, c.target), c.number);
  }
}

TEST(HostFailure, KeepsErrnoCallAndPath) {
  RunError failure = HostFailure(ENOSPC, HostTarget::kFile, "write", "/srv/bbs/NEWS.TXT");
  EXPECT_EQ(failure.number(), 61);
  EXPECT_EQ(failure.host_errno(), ENOSPC);
  // Only the call and the path, joined by a blank, are pinned; the rest of the detail text may
  // change without failing here.
  EXPECT_NE(failure.detail().find("write /srv/bbs/NEWS.TXT"), std::string::npos);
}

TEST(DriveMapFromEnvironment, TakesDriveEntriesOnly) {
  // The name must start with the prefix and end in exactly one letter, so "11", "1" and the entry
  // with a leading X give no drive, and neither does the empty value of E.
  const std::string_view entries[] = {
      "PATH=/usr/bin",         "TIDINGS_DRIVE_C=/srv/bbs/", "TIDINGS_DRIVE_d=relative/dir",
      "TIDINGS_DRIVE_E=",      "TIDINGS_DRIVE_11=/x",       "TIDINGS_DRIVE_1=/y",
      "TIDINGS_DRIVE_F=../up", "XTIDINGS_DRIVE_G=/z",
  };
  // Relative values are resolved against the directory passed in: "../up" from /home/op becomes
  // /home/up. The lower-case d becomes drive D, and the slash at the end of C's value is dropped.
  DriveMap expected = {{'C', "/srv/bbs"}, {'D', "/home/op/relative/dir"}, {'F', "/home/up"}};
  EXPECT_EQ(DriveMapFromEnvironment(entries, "/home/op"), expected);
}

TEST(DriveMapFromEnvironment, WithoutEntriesDriveCIsTheRoot) {
  const std::string_view entries[] = {"HOME=/root"};
  // The fallback is the root itself; the directory passed in, /tmp, plays no part in it.
  EXPECT_EQ(DriveMapFromEnvironment(entries, "/tmp"), (DriveMap{{'C', "/"}}));
  // A null pointer ends an environment array, so this one has no entries at all and must give the
  // same fallback.
  char* environment[] = {nullptr};
  EXPECT_EQ(DriveMapFromEnvironment(EnvironmentEntries(environment), "/tmp"), (DriveMap{{'C', "/"}}));
}

}  // namespace
}  // namespace tidings
