#pragma once

/* Helpers shared by the configuration, settings and fuzz tests. */

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <util/base.h>
#include <util/safe-file.h>

#include "test_home.hpp"

namespace data_test
{

/* Collects log lines while alive; restores the default handler after. */
class LogCapture
{
public:
    LogCapture() { base_set_log_handler(&LogCapture::Handler, this); }
    ~LogCapture() { base_set_log_handler(nullptr, nullptr); }

    std::vector<std::string> Lines(int max_level = 400)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto &[level, text] : lines)
            if (level <= max_level)
                out.push_back(text);
        return out;
    }

    bool Contains(const std::string &needle, int max_level = 400)
    {
        for (const std::string &line : Lines(max_level))
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }

    size_t Count(int max_level = 400) { return Lines(max_level).size(); }

    void Clear()
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> lines;

    static void Handler(int level, const char *format, va_list args, void *param)
    {
        char text[1024];
        vsnprintf(text, sizeof(text), format, args);
        auto *self = static_cast<LogCapture *>(param);
        std::lock_guard lock(self->mutex);
        self->lines.emplace_back(level, text);
    }
};

/* Makes the operations it is told about fail while alive. */
class FaultInjection
{
public:
    FaultInjection(safe_file_op op, std::string path_suffix) : op(op), suffix(std::move(path_suffix))
    {
        safe_file_set_fault_hook(&FaultInjection::Hook, this);
    }
    ~FaultInjection() { safe_file_set_fault_hook(nullptr, nullptr); }

    int hits = 0;

private:
    safe_file_op op;
    std::string suffix;

    static bool Hook(safe_file_op op, const char *path, void *param)
    {
        auto *self = static_cast<FaultInjection *>(param);
        std::string p(path);
        if (op != self->op || p.size() < self->suffix.size() ||
            p.compare(p.size() - self->suffix.size(), self->suffix.size(), self->suffix) != 0)
            return false;
        self->hits++;
        return true;
    }
};

/* A fresh folder for one test inside the run's temporary HOME. */
inline std::string TestFolder()
{
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(vyn_test::UseTemporaryHome()) / "data-tests" /
                                (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool Exists(const std::string &path)
{
    return std::filesystem::exists(path);
}

} // namespace data_test
