/* Outputs without a destination of their own: the null output (runs its
 * encoders on the program and drops what they make; used to test
 * encoders), the virtual camera (a view's video; this machine has no camera
 * device to show it on), and "test_output", whose whole behaviour a test
 * scripts. */

#include <output/output-media.hpp>

#include <core/vyn-test.h>

namespace
{

/* ------------------------------------------------------------------ */
/* "null_output" and "virtualcam_output" */

struct RawOutput {
    vyn_output_t *output = nullptr;
    std::unique_ptr<OutputMedia> media; /* the null output's encoders */
};

void *raw_create(vyn_data_t *, vyn_output_t *output)
{
    RawOutput *r = new RawOutput;
    r->output = output;
    return r;
}

void raw_destroy(void *data)
{
    delete static_cast<RawOutput *>(data);
}

int raw_step(void *)
{
    return VYN_OUTPUT_SUCCESS;
}

int null_start(void *data)
{
    RawOutput *r = static_cast<RawOutput *>(data);
    OutputMedia::Config config;
    std::string error;
    if (!OutputMedia::ConfigFromEncoders(r->output, config, error)) {
        vyn_output_set_last_error(r->output, error.c_str());
        return VYN_OUTPUT_ENCODE_ERROR;
    }
    r->media = std::make_unique<OutputMedia>(r->output);
    int code = r->media->Start(config, error);
    if (code != VYN_OUTPUT_SUCCESS) {
        vyn_output_set_last_error(r->output, error.c_str());
        r->media.reset();
    }
    return code;
}

int null_step(void *data)
{
    RawOutput *r = static_cast<RawOutput *>(data);
    std::vector<vyn_media::Packet> dropped;
    std::string error;
    bool encoded = false;
    if (r->media->Step(dropped, &encoded, error))
        return VYN_OUTPUT_SUCCESS;
    vyn_output_set_last_error(r->output, ("Encoding failed: " + error).c_str());
    return VYN_OUTPUT_ENCODE_ERROR;
}

int null_stop(void *data, bool force)
{
    RawOutput *r = static_cast<RawOutput *>(data);
    std::vector<vyn_media::Packet> dropped;
    std::string error;
    if (r->media)
        r->media->Finish(dropped, force ? OutputMedia::Ending::Discard : OutputMedia::Ending::Complete, error);
    r->media.reset();
    return VYN_OUTPUT_SUCCESS;
}

/* The virtual camera shows a view's video: without it there is nothing to
 * send. */
bool vcam_can_start(void *data)
{
    RawOutput *r = static_cast<RawOutput *>(data);
    if (vyn_output_video(r->output))
        return true;
    vyn_output_set_last_error(r->output, "No video is set.");
    return false;
}

void register_raw(const char *id, const char *name, uint32_t flags, bool (*can_start)(void *), bool encodes)
{
    struct vyn_output_info info = {};
    info.id = id;
    info.flags = flags;
    info.get_name = vyn_av::type_data_name;
    info.type_data = const_cast<char *>(name);
    info.create = raw_create;
    info.destroy = raw_destroy;
    info.step = encodes ? null_step : raw_step;
    if (encodes) {
        info.start = null_start;
        info.stop = null_stop;
    }
    info.can_start = can_start;
    vyn_register_output(&info);
}

/* ------------------------------------------------------------------ */
/* "test_output"
 *
 * Settings: "start_result" (bool, default true: false refuses the start
 * with "last_error" as the error), "start_delay_ms" (wait before "start"),
 * "start_withheld" (bool: "start" never comes), "start_code" (a stop code
 * the start ends with instead), "last_error". A stop that comes while the
 * start waits ends the output without "start", as a stopped connect does.
 * vyn_test_set_test_output_defaults gives every new one settings to start
 * from, for tests of callers that make their outputs themselves.
 * Procedures, each acted on from the output's own thread:
 *   script_reconnect(in int timeout_sec)      raises "reconnect"
 *   script_reconnect_success()                raises "reconnect_success"
 *   script_file_changed(in string next_file)  raises "file_changed"
 *   script_fail(in int code, in string last_error)  ends with that code
 *   script_stats(in int total_bytes, in int dropped_frames,
 *                in int total_frames, in float congestion,
 *                in int connect_time_ms)     sets the statistics */

struct TestOutput {
    vyn_output_t *output = nullptr;
    std::mutex mutex;
    bool start_result = true;
    long long start_delay_ms = 0;
    bool start_withheld = false;
    long long start_code = 0;
    std::string last_error;

    std::atomic<uint64_t> total_bytes{0};
    std::atomic<int> dropped{0};
    std::atomic<float> congestion{0.0f};
    std::atomic<int> connect_ms{-1};
};

TestOutput *test(void *data)
{
    return static_cast<TestOutput *>(data);
}

void test_update(void *data, vyn_data_t *settings)
{
    TestOutput *t = test(data);
    std::lock_guard lock(t->mutex);
    t->start_result = vyn_data_get_bool(settings, "start_result");
    t->start_delay_ms = vyn_data_get_int(settings, "start_delay_ms");
    t->start_withheld = vyn_data_get_bool(settings, "start_withheld");
    t->start_code = vyn_data_get_int(settings, "start_code");
    t->last_error = vyn_data_get_string(settings, "last_error");
}

std::mutex test_defaults_mutex;
vyn_data_t *test_defaults_given = nullptr;

void test_defaults(vyn_data_t *settings)
{
    vyn_data_set_default_bool(settings, "start_result", true);
    std::lock_guard lock(test_defaults_mutex);
    if (test_defaults_given)
        vyn_data_apply(settings, test_defaults_given);
}

bool test_can_start(void *data)
{
    TestOutput *t = test(data);
    std::string error;
    bool result;
    {
        std::lock_guard lock(t->mutex);
        result = t->start_result;
        error = t->last_error;
    }
    if (!result && !error.empty())
        vyn_output_set_last_error(t->output, error.c_str());
    return result;
}

int test_start(void *data)
{
    TestOutput *t = test(data);
    long long delay_ms, code;
    bool withheld;
    std::string error;
    {
        std::lock_guard lock(t->mutex);
        delay_ms = t->start_delay_ms;
        withheld = t->start_withheld;
        code = t->start_code;
        error = t->last_error;
    }
    t->total_bytes = 0;
    t->dropped = 0;
    t->congestion = 0.0f;
    t->connect_ms = -1;
    if (withheld) {
        vyn_output_wait_for_stop(t->output);
        return VYN_OUTPUT_START_ABANDONED;
    }
    if (delay_ms > 0 && !vyn_output_wait(t->output, (uint64_t)delay_ms * 1000000ULL, false))
        return VYN_OUTPUT_START_ABANDONED;
    if (code != 0 && !error.empty())
        vyn_output_set_last_error(t->output, error.c_str());
    return (int)code;
}

void test_queue(TestOutput *t, const char *what, std::function<void()> command)
{
    if (!vyn_output_queue(t->output, std::move(command)))
        blog(LOG_WARNING, "test_output: %s while the output does not run", what);
}

void proc_reconnect(void *data, calldata_t *cd)
{
    TestOutput *t = test(data);
    long long timeout = calldata_int(cd, "timeout_sec");
    test_queue(t, "script_reconnect", [t, timeout] {
        t->output->reconnecting = true;
        vyn_output_signal(t->output, "reconnect", [&](calldata_t *c) { calldata_set_int(c, "timeout_sec", timeout); });
    });
}

void proc_reconnect_success(void *data, calldata_t *)
{
    TestOutput *t = test(data);
    test_queue(t, "script_reconnect_success", [t] {
        t->output->reconnecting = false;
        vyn_output_signal(t->output, "reconnect_success");
    });
}

void proc_file_changed(void *data, calldata_t *cd)
{
    TestOutput *t = test(data);
    std::string next = calldata_get_string(cd, "next_file") ? calldata_get_string(cd, "next_file") : "";
    test_queue(t, "script_file_changed", [t, next] {
        vyn_output_signal(t->output, "file_changed",
                          [&](calldata_t *c) { calldata_set_string(c, "next_file", next.c_str()); });
    });
}

void proc_fail(void *data, calldata_t *cd)
{
    TestOutput *t = test(data);
    int code = (int)calldata_int(cd, "code");
    std::string error = calldata_get_string(cd, "last_error") ? calldata_get_string(cd, "last_error") : "";
    test_queue(t, "script_fail", [t, code, error] {
        vyn_output_set_last_error(t->output, error.c_str());
        /* Code 0 would not end the output: an unknown failure is -4. */
        vyn_output_end(t->output, code != 0 ? code : VYN_OUTPUT_ERROR);
    });
}

void proc_stats(void *data, calldata_t *cd)
{
    TestOutput *t = test(data);
    t->total_bytes = (uint64_t)calldata_int(cd, "total_bytes");
    t->dropped = (int)calldata_int(cd, "dropped_frames");
    t->output->total_frames = (int)calldata_int(cd, "total_frames");
    t->congestion = (float)calldata_float(cd, "congestion");
    t->connect_ms = (int)calldata_int(cd, "connect_time_ms");
}

void *test_create(vyn_data_t *settings, vyn_output_t *output)
{
    TestOutput *t = new TestOutput;
    t->output = output;
    test_update(t, settings);
    proc_handler_t *ph = vyn_output_get_proc_handler(output);
    proc_handler_add(ph, "void script_reconnect(in int timeout_sec)", proc_reconnect, t);
    proc_handler_add(ph, "void script_reconnect_success()", proc_reconnect_success, t);
    proc_handler_add(ph, "void script_file_changed(in string next_file)", proc_file_changed, t);
    proc_handler_add(ph, "void script_fail(in int code, in string last_error)", proc_fail, t);
    proc_handler_add(ph,
                     "void script_stats(in int total_bytes, in int dropped_frames, in int total_frames, "
                     "in float congestion, in int connect_time_ms)",
                     proc_stats, t);
    return t;
}

void test_destroy(void *data)
{
    delete test(data);
}

uint64_t test_total_bytes(void *data)
{
    return test(data)->total_bytes.load();
}
int test_dropped(void *data)
{
    return test(data)->dropped.load();
}
float test_congestion(void *data)
{
    return test(data)->congestion.load();
}
int test_connect_time(void *data)
{
    return test(data)->connect_ms.load();
}

} // namespace

void vyn_test_set_test_output_defaults(vyn_data_t *settings)
{
    vyn_data_addref(settings);
    vyn_data_t *old;
    {
        std::lock_guard lock(test_defaults_mutex);
        old = test_defaults_given;
        test_defaults_given = settings;
    }
    vyn_data_release(old);
}

void vyn_register_basic_outputs(void)
{
    register_raw("null_output", "Null Output", VYN_OUTPUT_AV | VYN_OUTPUT_ENCODED, nullptr, true);
    register_raw("virtualcam_output", "Virtual Camera", VYN_OUTPUT_VIDEO, vcam_can_start, false);

    struct vyn_output_info info = {};
    info.id = "test_output";
    info.flags = VYN_OUTPUT_AV | VYN_OUTPUT_CAN_PAUSE;
    info.get_name = vyn_av::type_data_name;
    info.type_data = const_cast<char *>("Test Output");
    info.create = test_create;
    info.destroy = test_destroy;
    info.update = test_update;
    info.get_defaults = test_defaults;
    info.can_start = test_can_start;
    info.start = test_start;
    info.get_total_bytes = test_total_bytes;
    info.get_dropped_frames = test_dropped;
    info.get_congestion = test_congestion;
    info.get_connect_time_ms = test_connect_time;
    info.supported_audio_codecs = "aac";
    vyn_register_output(&info);
}
