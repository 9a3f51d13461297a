/*
 * DragTracking is a small state machine. press_ anchors the drag, held_ says whether that press is
 * still down, and waiting_ marks a request that waits for motion. request answers from these three
 * values, and moved completes a waiting request. Release, page_gone and begin clear held_ and
 * waiting_ but keep the press.
 */
#include "drag_tracking.h"

#include <cmath>

namespace shell {

void DragTracking::primary_pressed(const PointerPress& press) {
  press_ = press;
  held_ = true;
  // A new press cancels a drag that was waiting on the previous press.
  waiting_ = false;
}

void DragTracking::primary_released() {
  held_ = false;
  waiting_ = false;
}

DragTracking::Start DragTracking::request(const std::function<std::optional<RootPoint>()>& pointer) {
  if (!press_) return Start::kNoPress;
  if (!held_) return Start::kClick;
  // The pointer is queried only once the press is known to be held; an unknown position falls back
  // to waiting.
  if (const auto now = pointer(); now && past_threshold(*now)) {
    begin();
    return Start::kNow;
  }
  waiting_ = true;
  return Start::kOnMotion;
}

bool DragTracking::moved(RootPoint at, bool primary_held) {
  if (!waiting_) return false;
  // Motion with the button up cancels the wait, so later motion with it held cannot start this
  // drag.
  if (!primary_held) {
    waiting_ = false;
    return false;
  }
  if (!past_threshold(at)) return false;
  begin();
  return true;
}

void DragTracking::page_gone() {
  held_ = false;
  waiting_ = false;
}

bool DragTracking::past_threshold(RootPoint at) const {
  // Manhattan distance: a press at (10,10) and a pointer at (12,12) give 2+2=4, which reaches
  // kThreshold.
  return std::abs(at.x - press_->at.x) + std::abs(at.y - press_->at.y) >= kThreshold;
}

// The window manager takes the pointer for the drag: no release reaches the view afterwards.
void DragTracking::begin() {
  waiting_ = false;
  held_ = false;
}

}  // namespace shell
