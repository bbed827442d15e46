// SPDX-License-Identifier: MIT
#include "common/platform/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace common {

ThreadPriority priorityFromIndex(int index)
{
    switch (index) {
    case 0: return ThreadPriority::Idle;
    case 1: return ThreadPriority::Lowest;
    case 2: return ThreadPriority::BelowNormal;
    case 3: return ThreadPriority::Normal;
    case 4: return ThreadPriority::AboveNormal;
    default: return ThreadPriority::BelowNormal;
    }
}

bool setCurrentThreadPriority(ThreadPriority priority)
{
    // On Linux a nice value set through the thread id affects that thread only.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // Idle is not a nice value but the SCHED_IDLE policy, set for the caller because pid 0 names
    // the calling thread; the nice value is left as it is.
    if (priority == ThreadPriority::Idle) {
        sched_param param{};
        return ::sched_setscheduler(0, SCHED_IDLE, &param) == 0;
    }
    int nice = 0;
    // Normal and any unlisted value give nice 0. A negative value such as AboveNormal's -5 may be
    // refused without the right to raise priority, and false is then returned.
    switch (priority) {
    case ThreadPriority::Lowest: nice = 15; break;
    case ThreadPriority::BelowNormal: nice = 5; break;
    case ThreadPriority::AboveNormal: nice = -5; break;
    default: nice = 0; break;
    }
    return ::setpriority(PRIO_PROCESS, tid, nice) == 0;
}

} // namespace common
