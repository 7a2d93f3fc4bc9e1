/*
 * Compares the JSON written for result records and plain text with literal strings, byte for byte,
 * and the operation names with a fixed list. Records go through one helper that appends them to an
 * empty string under a test environment. The literals fix the type name, the id and the order of
 * the fields as well as the values.
 */
#include "rest/result_json.h"

#include <gtest/gtest.h>

#include <climits>

#include "support/test_env.h"

namespace rostermark::rest {
namespace {

template <class R>
std::string Json(const R& r) {
  const testing::TestEnv env;  // no files of the program: messages stand as they are
  std::string out;
  AppendResultJson(out, r, env);
  return out;
}

// Fields left unset are still written, as "" or 0, so the set of fields does not depend on the
// values. The path in the sweep message shows the escapes: the backslash is doubled and the slash
// gets a backslash in front.
TEST(ResultJson, EachRecordWritesItsOwnFieldsFirstThenItsBases) {
  TDatabaseOperationResult sweep;
  sweep.FOperation = TDatabaseOperation::doSweep;
  sweep.FMessage = "Sweep succeeded for C:\\db/x.fdb";
  EXPECT_EQ(Json(sweep),
            R"({"type":"ServerMonitorResultTypes.TDatabaseOperationResult","id":1,"fields":)"
            R"({"FOperation":"doSweep","FStatus":"","FValue":"","FMessage":"Sweep succeeded for )"
            R"(C:\\db\/x.fdb","FResultCode":0}})");

  TAuthorizeResult authorize;
  authorize.FMessage = "Client ID valid";
  EXPECT_EQ(Json(authorize),
            R"({"type":"ServerMonitorResultTypes.TAuthorizeResult","id":1,"fields":)"
            R"({"FMessage":"Client ID valid","FResultCode":0}})");

  TSidResult sid;
  sid.FSID = "ab";
  sid.FResultCode = -1;
  EXPECT_EQ(Json(sid), R"({"type":"ServerMonitorResultTypes.TSidResult","id":1,"fields":)"
                       R"({"FSID":"ab","FMessage":"","FResultCode":-1}})");

  TDriveInfoResult drive;
  drive.FDriveLetter = "C";
  drive.FDriveType = "Fixed";
  // This is 5 * 2^30, too large for 32 bits, so a narrower conversion on the way would change the
  // number.
  drive.FFreeSpace = 5368709120LL;
  EXPECT_EQ(Json(drive), R"({"type":"ServerMonitorResultTypes.TDriveInfoResult","id":1,"fields":)"
                         R"({"FDriveLetter":"C","FDriveType":"Fixed","FFreeSpace":5368709120,)"
                         R"("FMessage":"","FResultCode":0}})");

  // Memory figures in alphabetical field order; unsigned values go through a signed conversion.
  TMemoryStatusResult memory;
  memory.FAvailExtendedVirtual = 1;
  memory.FAvailPageFile = 2;
  memory.FAvailPhys = 3;
  memory.FAvailVirtual = 4;
  memory.FMemoryLoad = 5;
  memory.FTotalPageFile = 6;
  memory.FTotalPhys = 7;
  // With all 64 bits set, the signed conversion yields -1, as the expected text shows.
  memory.FTotalVirtual = ULLONG_MAX;
  EXPECT_EQ(Json(memory),
            R"({"type":"ServerMonitorResultTypes.TMemoryStatusResult","id":1,"fields":)"
            R"({"FAvailExtendedVirtual":1,"FAvailPageFile":2,"FAvailPhys":3,"FAvailVirtual":4,)"
            R"("FMemoryLoad":5,"FTotalPageFile":6,"FTotalPhys":7,"FTotalVirtual":-1,)"
            R"("FMessage":"","FResultCode":0}})");
}

TEST(ResultJson, OperationNamesFollowTheEnumeration) {
  const char* names[] = {
      "doStart",           "doStop",         "doRestart",  "doSweep",  "doSweepInterval",
      "doBackup",          "doValidate",     "doShutdown", "doOnline", "doClearForcedWrites",
      "doSetForcedWrites", "doDatabaseSize", "doSendHome"};
  // The position in the list is the value of the enumerator, so one inserted in the middle shifts
  // all the names after it.
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(OperationName(static_cast<TDatabaseOperation>(i)), names[i]);
  }
}

TEST(ResultJson, TextIsPureAsciiWithUpperCaseEscapes) {
  std::string out;
  // The bytes C2 80 are U+0080, E2 82 AC are U+20AC, and ED A0 BD are the lone surrogate D83D,
  // which is escaped and not refused. 7F is the last ASCII character and stays as it is.
  AppendResultJson(out, std::string("\x7F\xC2\x80\xE2\x82\xAC\xED\xA0\xBD/"));
  EXPECT_EQ(out, "\"\x7F\\u0080\\u20AC\\uD83D\\/\"");
}

}  // namespace
}  // namespace rostermark::rest
