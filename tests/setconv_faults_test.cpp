// Each file call of a conversion fails in turn: whatever fails, the operator's settings
// survive byte for byte, as the old files or as a complete CONFIG.KVT, and an earlier
// CONFIG.KVT is never left half-written.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_files.h"
#include "platform/hosted/services/dos_files.h"
#include "support/setconv_files.h"

namespace {

using namespace setconv_test;

const OldSetRecord kOldSet = MakeOldSetRecord(21);
const OldCfgRecord kOldCfg = MakeOldCfgRecord(22);
const Bytes kSetBytes = ToBytes(kOldSet);
const Bytes kCfgBytes = ToBytes(kOldCfg);
const Bytes kEarlierConfig(13874, 0x5C);

void MakeSettings() {
  WriteFile("KVT&ROD.SET", kSetBytes);
  WriteFile("KVT&ROD.CFG", kCfgBytes);
  WriteFile("CONFIG.KVT", kEarlierConfig);
}

bool Holds(const char* name, const Bytes& content) { return ReadFile(name) == content; }

struct Fault {
  const char* name;
  bool shorten;
  uint8_t error;   // the failing call's error
  uint16_t bytes;  // or the bytes that a read or write still moves
};

TEST(ConverterFaults, EveryFailingCallLeavesTheSettingsWhole) {
  std::vector<std::string> calls;
  {
    ScratchDirectory directory;
    MakeSettings();
    hosted::ClearFileFaults();
    ASSERT_EQ(RunConverter().exit_code, 0);
    calls = hosted::FileOperationLog();
  }
  ASSERT_GE(calls.size(), 10u);
  const Bytes new_config = ExpectedConfig(kOldSet, kOldCfg);

  const Fault faults[] = {
      {"general failure", false, ErrorGeneralFailure, 0},
      {"access denied", false, ErrorAccessDenied, 0},
      {"drive not ready", false, ErrorDriveNotReady, 0},
      {"nothing moved", true, 0, 0},
      {"half moved", true, 0, 1000},
  };
  for (const Fault& fault : faults) {
    for (uint32_t number = 1; number <= calls.size(); ++number) {
      const std::string& call = calls[number - 1];
      SCOPED_TRACE(std::string(fault.name) + " at call " + std::to_string(number) + ": " + call);
      ScratchDirectory directory;
      MakeSettings();
      hosted::ClearFileFaults();
      if (fault.shorten) {
        hosted::ShortenFileTransfer(number, fault.bytes);
      } else {
        hosted::FailFileOperation(number, fault.error);
      }
      const ConverterResult run = RunConverter();

      // The settings exist: the old files whole, or the whole new record.
      const bool old_files = (Holds("KVT&ROD.SET", kSetBytes) || Holds("KVT&ROD.OLD", kSetBytes)) &&
                             Holds("KVT&ROD.CFG", kCfgBytes);
      const bool converted = Holds("CONFIG.KVT", new_config);
      EXPECT_TRUE(old_files || converted) << DescribeDirectory();
      EXPECT_TRUE(Holds("CONFIG.KVT", kEarlierConfig) || converted) << DescribeDirectory();
      EXPECT_FALSE(ReadFile("CONFIG.$$$").has_value());

      // The exit code and the report tell the failure.
      int expected_code = 0;
      const bool transfer = call.rfind("Read", 0) == 0 || call.rfind("Write", 0) == 0;
      if (!fault.shorten) {
        expected_code = fault.error;
      } else if (transfer) {
        expected_code = call.rfind("Read", 0) == 0 ? ErrorDiskReadShort : ErrorDiskFull;
      }
      EXPECT_EQ(run.exit_code, expected_code);
      if (expected_code != 0) {
        char report[16];
        snprintf(report, sizeof report, "%03d", expected_code);
        EXPECT_EQ(run.standard_output.substr(0, 17), "Runtime error " + std::string(report));
      } else {
        EXPECT_EQ(run.standard_output, "");
      }
    }
  }
}

}  // namespace
