/*
 * Drives image filters over a frame and moves their configuration blocks in and out. RunQueue
 * lends each filter the same bitmap in turn, with a mask that is read when needed and cached in
 * the event. Failures and interrupts leave as exceptions, which stop the remaining events.
 */
#include "app/hosting/filter_queue.h"

#include "app/common/errors.h"
#include "app/common/interrupt.h"
#include "app/frames/frame_list.h"
#include "app/frames/frame_reader.h"
#include "app/hosting/progress_window.h"

namespace glmapp {

std::vector<uint8_t> SaveBlock(ImageFilter& filter) {
    const DWORD size = filter.ConfigBlockSize();
    if (size == 0) throw Failure("the filter gives no configuration block");
    std::vector<uint8_t> block(size);
    // The vector starts zeroed, so a shorter save would otherwise pass with zeros at its tail.
    if (filter.SaveConfigBlock(block.data()) != size)
        throw Failure("the filter's configuration block changed size while it was saved");
    return block;
}

void LoadBlock(ImageFilter& filter, const std::vector<uint8_t>& block, const std::string& context) {
    std::vector<uint8_t> copy = block;  // the filter takes a pointer to writable bytes
    if (!filter.LoadConfigBlock(copy.data()))
        throw Failure(context + ": the filter refused its configuration block");
}

void RunQueue(std::span<QueueEvent> events, Frame& frame, int frameNumber, ProgressWindow* progress) {
    const int width = frame.width, height = frame.height;
    if (progress) progress->SetLabel(frame.source);
    for (size_t k = 0; k < events.size(); ++k) {
        QueueEvent& event = events[k];
        ThrowIfInterrupted();
        const std::string what = frame.source + ", event " + std::to_string(k + 1) +
                                 (event.name.empty() ? "" : " (" + event.name + ")");
        Bitmap* mask = nullptr;
        if (!event.maskPath.empty()) {
            const std::string path = FramePattern::IsPattern(event.maskPath)
                                         ? FramePattern(event.maskPath).Expand(frameNumber)
                                         : event.maskPath;
            // A fixed path is read once and reused; a pattern that expands to a new name, or a
            // frame of another size, causes a new read.
            if (!event.mask || event.maskLoaded != path || event.mask->Width() != width ||
                event.mask->Height() != height) {
                // If the read throws, the mask stays null, so the next run reads again even though
                // maskLoaded still holds the earlier path.
                event.mask.reset();
                event.mask = ReadMask(path, width, height);
                event.maskLoaded = path;
            }
            mask = event.mask.get();
        }
        event.filter->SetSource(frame.bitmap.get());
        event.filter->SetMask(mask);
        const BOOL ok = event.filter->RenderFrame(progress ? progress->Handle() : nullptr);
        // Detached before either check below can throw, so a failed event does not keep the
        // frame's bitmap as its source.
        event.filter->SetSource(nullptr);
        event.filter->SetMask(nullptr);
        // Asked before ok is looked at, so a filter that gave up because of an interrupt is
        // reported as interrupted, not as failed.
        ThrowIfInterrupted();
        if (!ok) throw Failure(what + ": the filter failed on this frame");
    }
    if (progress) progress->Finish();
}

}  // namespace glmapp
