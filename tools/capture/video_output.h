// The captured intro as one video file, through FFmpeg's libraries: H.264 and AAC in
// MP4 (or in Matroska, QuickTime), VP9 and Opus in WebM, by the file's extension.
//
// The picture: each of the 320 x 200 pixels becomes 5 x 6 (1600 x 1200, exactly the
// display's 4:3, every pixel sharp), then BT.709 YUV 4:2:0. The frame rate is the VGA's
// own, exactly: one frame a refresh, the time base 359,200 / 25,175,000 s. The sound:
// the chip's samples (3,579,545 / 72 Hz) resampled once to 48,000 Hz, mono.
#pragma once
#include <stdint.h>

#include <memory>
#include <string>

#include "platform/hosted/pc.h"

namespace capture {

// Whether the file's name ends in an extension that says one of the formats above.
bool IsVideoName(const std::string& path);

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Creates the file. False, with the reason, when it cannot be.
  bool Open(const std::string& path, std::string* why);
  bool is_open() const;
  // The picture that the display shows from refresh `refresh` on (counted from power-on,
  // the frame's time). Refreshes before it that had no picture of their own show the
  // last one (black before the first).
  bool AddPicture(const hosted::Picture& picture, int64_t refresh, std::string* why);
  // The chip's next samples, from sample 0 on.
  bool AddSamples(const int16_t* samples, size_t count, std::string* why);
  // Ends both streams (the sound padded with silence to the last picture's end),
  // finishes and closes the file. False, with the reason, when any of it fails.
  bool Close(std::string* why);

 private:
  struct State;
  // Ends the threads after a failure, which *why already tells; false.
  bool Abandon();
  std::unique_ptr<State> state_;
};

}  // namespace capture
