/*
 * Holds one process-wide fault hook and its parameter. The setter swaps both under a mutex, and
 * the query copies them under that mutex and then calls the hook outside it.
 */
#include "safe-file.h"

#include <atomic>
#include <mutex>

namespace
{

std::mutex hook_mutex;
safe_file_fault_hook_t fault_hook = nullptr;
void *fault_param = nullptr;
std::atomic<bool> hook_installed{false};

} // namespace

void safe_file_set_fault_hook(safe_file_fault_hook_t hook, void *param)
{
    std::lock_guard lock(hook_mutex);
    fault_hook = hook;
    fault_param = hook ? param : nullptr;
    hook_installed = hook != nullptr;
}

bool safe_file_should_fail(enum safe_file_op op, const char *path)
{
    // The atomic flag lets the query skip the mutex when no hook is set.
    if (!hook_installed)
        return false;
    safe_file_fault_hook_t hook;
    void *param;
    {
        std::lock_guard lock(hook_mutex);
        hook = fault_hook;
        param = fault_param;
    }
    return hook && hook(op, path ? path : "", param);
}
