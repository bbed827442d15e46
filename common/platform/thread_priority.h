// SPDX-License-Identifier: MIT
#pragma once
// Priorities of worker threads, best effort: a change the system refuses
// (raising a priority without the right to) is not an error.

namespace common {

enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal };

// 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal; any other
// value gives below normal.
ThreadPriority priorityFromIndex(int index);

// Applies to the calling thread only. Returns whether the system took it.
bool setCurrentThreadPriority(ThreadPriority priority);

} // namespace common
