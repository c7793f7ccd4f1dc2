// OPL2 register logs: what the reader takes and refuses, and rendering a block at a time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/hosted/opl2/opl_log.h"

namespace {

// Names the input t.log, the prefix that the expected messages below begin with.
bool Parse(const std::string& text, hosted::OplLog* log, std::string* error) {
  std::istringstream in(text);
  return hosted::ParseOplLog(in, "t.log", log, error);
}

TEST(OplLog, ReadsWritesCommentsAndTheEnd) {
  hosted::OplLog log;
  std::string error;
  ASSERT_TRUE(Parse("# a comment\r\n0 01 20\n  \n2 b0 2A\n2 A0 f\n3 b0 00\n3 end\n# trailing comment\n", &log,
                    &error))
      << error;
  ASSERT_EQ(log.writes.size(), 4u);  // the last at the end's sample: recorded, never heard
  EXPECT_EQ(log.writes[1].sample, 2u);
  EXPECT_EQ(log.writes[1].reg, 0xB0);
  EXPECT_EQ(log.writes[1].value, 0x2A);
  EXPECT_EQ(log.writes[2].value, 0x0F);
  EXPECT_EQ(log.sample_count, 3u);
  // The longest log is read without rendering or allocating anything for its length.
  ASSERT_TRUE(Parse("2000000000 end\n", &log, &error)) << error;
  EXPECT_EQ(log.sample_count, hosted::kOplLogMaxSamples);
  // The longest line, its line end not counted.
  ASSERT_TRUE(Parse("# " + std::string(4094, 'x') + "\r\n0 01 20\n1 end", &log, &error)) << error;
  EXPECT_EQ(log.writes.size(), 1u);
}

TEST(OplLog, RefusesWhatItCannotTakeWithFileAndLine) {
  const std::pair<std::string, const char*> cases[] = {
      {"-1 end\n", "t.log:1: '-1' is no sample number"},
      {"+5 end\n", "t.log:1: '+5' is no sample number"},
      {"12abc end\n", "t.log:1: '12abc' is no sample number"},
      {"0 01 20\n5000000000 end\n", "t.log:2: '5000000000' is no sample number"},
      {"2000000001 end\n", "t.log:1: '2000000001' is no sample number"},
      {"4294967296 01 20\n", "t.log:1: '4294967296' is no sample number"},
      {"0 100 20\n1 end\n", "t.log:1: register and value must be hexadecimal bytes"},
      {"0 0x1 20\n1 end\n", "t.log:1: register and value must be hexadecimal bytes"},
      {"0 01 -1\n1 end\n", "t.log:1: register and value must be hexadecimal bytes"},
      {"0 01\n1 end\n", "t.log:1: expected '<sample> <reg> <value>'"},
      {"0 01 20 7\n1 end\n", "t.log:1: expected '<sample> <reg> <value>'"},
      {"5 01 20\n3 01 20\n9 end\n", "t.log:2: writes not sorted by sample"},
      {"0 01 20\n10 b0 20\n9 end\n", "t.log:3: write after the end"},
      {"9 end\n9 end\n", "t.log:2: text after the end line"},
      {"9 end now\n", "t.log:1: text after 'end'"},
      {"0 01 20\n", "t.log:1: missing '<samples> end' line"},
      // A zero byte is no blank.
      {std::string("0 01 20\n1 end\0\n", 16), "t.log:2: expected '<sample> <reg> <value>'"},
      // Lines have a length limit, comments too, so that what is held stays small.
      {"0 01 20\n# " + std::string(4095, 'x') + "\n1 end\n", "t.log:2: a line longer than 4096 bytes"},
      {std::string(5000, '0') + "\n", "t.log:1: a line longer than 4096 bytes"},
      {"1 end\n" + std::string(100000, '\0'), "t.log:2: a line longer than 4096 bytes"},
  };
  for (const auto& [text, message] : cases) {
    hosted::OplLog log;
    std::string error;
    EXPECT_FALSE(Parse(text, &log, &error)) << text;
    EXPECT_EQ(error.rfind(message, 0), 0u) << text << " gave: " << error;
  }
}

void ExpectSameRender(const std::vector<int16_t>& dac, const std::vector<int16_t>& linear,
                      const std::vector<hosted::OplStatusChange>& status, const hosted::OplRender& whole) {
  EXPECT_EQ(dac, whole.dac);
  EXPECT_EQ(linear, whole.linear);
  ASSERT_EQ(status.size(), whole.status.size());
  for (size_t i = 0; i < status.size(); ++i) {
    EXPECT_EQ(status[i].sample, whole.status[i].sample);
    EXPECT_EQ(status[i].status, whole.status[i].status);
  }
}

// Blocks of any size give the samples, sums and status changes of one whole render.
TEST(OplLog, RenderingInBlocksGivesTheWholeRender) {
  hosted::OplLog log;
  std::string error;
  ASSERT_TRUE(hosted::ReadOplLog(std::string(MORV_VECTOR_DIR) + "/d_timers.log", &log, &error)) << error;
  const hosted::OplRender whole = hosted::RenderOplLog(log);
  ASSERT_EQ(whole.dac.size(), log.sample_count);
  for (const size_t block : {size_t{1}, size_t{777}, size_t{8192}}) {
    SCOPED_TRACE(block);
    hosted::OplLogRenderer renderer(log);
    std::vector<int16_t> dac, linear, part(block), part_linear(block);
    std::vector<hosted::OplStatusChange> status;
    while (const size_t made = renderer.Render(block, part.data(), part_linear.data(), &status)) {
      dac.insert(dac.end(), part.begin(), part.begin() + static_cast<long>(made));
      linear.insert(linear.end(), part_linear.begin(), part_linear.begin() + static_cast<long>(made));
    }
    EXPECT_EQ(renderer.samples_left(), 0u);
    ExpectSameRender(dac, linear, status, whole);
  }
}

// The log rendered as it is read gives what it gives read whole, in blocks of any size,
// and its writes at the end's own sample (the music's last silencing) make no sample.
TEST(OplLog, RenderingAsItIsReadGivesTheWholeRender) {
  const std::string path = std::string(MORV_VECTOR_DIR) + "/d_timers.log";
  hosted::OplLog log;
  std::string error;
  ASSERT_TRUE(hosted::ReadOplLog(path, &log, &error)) << error;
  log.writes.push_back({log.sample_count, 0xB0, 0x20});
  log.writes.push_back({log.sample_count, 0xB1, 0x20});
  std::ostringstream text;
  for (const hosted::OplLogWrite& w : log.writes) text << w.sample << " " << std::hex << int{w.reg} << " " << int{w.value} << std::dec << "\n";
  text << log.sample_count << " end\n";
  const hosted::OplRender whole = hosted::RenderOplLog(log);
  for (const size_t block : {size_t{1}, size_t{777}, size_t{8192}}) {
    SCOPED_TRACE(block);
    std::istringstream in(text.str());
    hosted::OplLogReader reader(in, "t.log");
    hosted::OplLogRenderer renderer(reader);
    std::vector<int16_t> dac, linear, part(block), part_linear(block);
    std::vector<hosted::OplStatusChange> status;
    while (const size_t made = renderer.Render(block, part.data(), part_linear.data(), &status)) {
      dac.insert(dac.end(), part.begin(), part.begin() + static_cast<long>(made));
      linear.insert(linear.end(), part_linear.begin(), part_linear.begin() + static_cast<long>(made));
    }
    EXPECT_FALSE(renderer.failed()) << reader.error();
    EXPECT_EQ(reader.sample_count(), log.sample_count);
    ExpectSameRender(dac, linear, status, whole);
  }
  // An empty log makes nothing; one refused part way stops there and says where.
  std::istringstream empty("0 end\n");
  hosted::OplLogReader empty_reader(empty, "e.log");
  hosted::OplLogRenderer empty_renderer(empty_reader);
  int16_t sample = 0;
  EXPECT_EQ(empty_renderer.Render(1, &sample), 0u);
  EXPECT_FALSE(empty_renderer.failed());
  std::istringstream broken("0 01 20\n100 b0 20\n50 b0 00\n200 end\n");
  hosted::OplLogReader broken_reader(broken, "b.log");
  hosted::OplLogRenderer broken_renderer(broken_reader);
  std::vector<int16_t> samples(1000);
  EXPECT_EQ(broken_renderer.Render(samples.size(), samples.data()), 100u);  // up to the write before the fault
  EXPECT_TRUE(broken_renderer.failed());
  EXPECT_EQ(broken_reader.error(), "b.log:3: writes not sorted by sample");
  EXPECT_EQ(broken_renderer.Render(samples.size(), samples.data()), 0u);
}

}  // namespace
