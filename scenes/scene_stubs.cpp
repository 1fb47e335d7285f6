// Stand-ins until the effects land. Scene A ends its own frames, as the real one does.
#include "display/frame_buffer.h"
#include "display/presentation.h"
#include "scenes/scenes.h"
#include "shell/sequencer.h"

namespace zelkar {

void scene_intro() {
    present_frame(FrameBuffer);
    fill_bytes(FrameBuffer, 0, screen_bytes);
    flip_pages();
    ++total_frames;
    ++scene_frames;
}

}  // namespace zelkar
