// The result records that the server methods fill in and return.
//
// Plain data: a new record has empty texts, zero numbers and FOperation doStart. Field names are
// part of the wire contract (the JSON form names each field, leading "F" included); the REST
// layer serialises them and knows each class's field order. Depends on nothing else of ours.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rostermark {

enum class TDatabaseOperation : std::uint8_t {
  doStart,
  doStop,
  doRestart,
  doSweep,
  doSweepInterval,
  doBackup,
  doValidate,
  doShutdown,
  doOnline,
  doClearForcedWrites,
  doSetForcedWrites,
  doDatabaseSize,
  doSendHome,
};

// The value's name as JSON carries it ("doSweep").
std::string_view OperationName(TDatabaseOperation op);

struct TJsonResult {
  std::string FMessage;
  std::int32_t FResultCode = 0;
};

struct TAuthorizeResult : TJsonResult {};

struct TSidResult : TJsonResult {
  std::string FSID;
};

struct TDatabaseOperationResult : TJsonResult {
  TDatabaseOperation FOperation = TDatabaseOperation::doStart;
  std::string FStatus;
  std::string FValue;
};

struct TDriveInfoResult : TJsonResult {
  std::string FDriveLetter;
  std::string FDriveType;
  std::int64_t FFreeSpace = 0;
};

// Fields in alphabetical order, as the JSON form writes them.
struct TMemoryStatusResult : TJsonResult {
  std::uint64_t FAvailExtendedVirtual = 0;
  std::uint64_t FAvailPageFile = 0;
  std::uint64_t FAvailPhys = 0;
  std::uint64_t FAvailVirtual = 0;
  std::uint32_t FMemoryLoad = 0;
  std::uint64_t FTotalPageFile = 0;
  std::uint64_t FTotalPhys = 0;
  std::uint64_t FTotalVirtual = 0;
};

}  // namespace rostermark
