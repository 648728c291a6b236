/*
 * Tests three layers that work together: a calldata_t stores named, typed values and reads them
 * back by name; parse_decl_string and decl_string_name turn a declaration text into a name and an
 * ordered list of parameters, each with a type and an in/out flag; and a proc_handler_t registers
 * functions under such declarations and calls them with a calldata_t. Several tests compare
 * bnum_allocs before and after to show that freeing, a refused value or a rejected declaration
 * leaves no allocation behind. Reading a name that was never set gives zero, false or null.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <callback/calldata.h>
#include <callback/decl.h>
#include <callback/proc.h>
#include <util/bmem.h>

TEST(CallData, TypedValuesRoundTrip)
{
    // Taken before init, so the comparison at the end covers every allocation the calldata made.
    long before = bnum_allocs();
    calldata_t cd;
    calldata_init(&cd);
    int object = 0;

    calldata_set_ptr(&cd, "source", &object);
    calldata_set_string(&cd, "new_name", "Camera");
    calldata_set_int(&cd, "timeout_sec", 5);
    calldata_set_bool(&cd, "muted", true);
    calldata_set_float(&cd, "volume", 0.25);

    EXPECT_EQ(calldata_ptr(&cd, "source"), &object);
    EXPECT_STREQ(calldata_get_string(&cd, "new_name"), "Camera");
    EXPECT_STREQ(calldata_string(&cd, "new_name"), "Camera");
    EXPECT_EQ(calldata_int(&cd, "timeout_sec"), 5);
    EXPECT_TRUE(calldata_bool(&cd, "muted"));
    EXPECT_DOUBLE_EQ(calldata_float(&cd, "volume"), 0.25);

    // Callers read pointers as 8 bytes, bools as 1 byte, integers as 8 bytes.
    void *ptr = nullptr;
    // Each of these reads succeeds because the size passed equals the size the value was stored
    // with.
    EXPECT_TRUE(calldata_get_data(&cd, "source", &ptr, 8));
    EXPECT_EQ(ptr, &object);
    uint8_t muted = 0;
    EXPECT_TRUE(calldata_get_data(&cd, "muted", &muted, 1));
    EXPECT_EQ(muted, 1);
    int64_t timeout = 0;
    EXPECT_TRUE(calldata_get_data(&cd, "timeout_sec", &timeout, 8));
    EXPECT_EQ(timeout, 5);

    // A missing name or another size leaves the pre-zeroed output alone.
    int64_t untouched = 0;
    EXPECT_FALSE(calldata_get_data(&cd, "missing", &untouched, 8));
    // "muted" exists but was stored as 1 byte, so a request for 8 bytes fails and copies nothing.
    EXPECT_FALSE(calldata_get_data(&cd, "muted", &untouched, 8));
    EXPECT_EQ(untouched, 0);
    // The typed readers return their type's zero for unknown names instead of reporting failure.
    EXPECT_EQ(calldata_int(&cd, "code"), 0);
    EXPECT_FALSE(calldata_bool(&cd, "split_file_enabled"));
    EXPECT_EQ(calldata_ptr(&cd, "item"), nullptr);
    EXPECT_EQ(calldata_get_string(&cd, "last_error"), nullptr);
    EXPECT_EQ(calldata_float(&cd, "balance"), 0.0);

    calldata_free(&cd);
    EXPECT_EQ(bnum_allocs(), before);
}

TEST(CallData, ReplacingAValueKeepsTheOthers)
{
    calldata_t cd;
    calldata_init(&cd);
    calldata_set_string(&cd, "path", "a");
    calldata_set_int(&cd, "code", 7);
    calldata_set_string(&cd, "next_file", "b");

    // The longer text has to replace the old value's storage without disturbing "code" or
    // "next_file".
    calldata_set_string(&cd, "path", "/home/someone/Videos/a much longer replay file name.mkv");
    calldata_set_int(&cd, "code", -3);
    // A null text is accepted and stored as null, not as an empty string.
    calldata_set_string(&cd, "next_file", nullptr);

    EXPECT_STREQ(calldata_get_string(&cd, "path"), "/home/someone/Videos/a much longer replay file name.mkv");
    EXPECT_EQ(calldata_int(&cd, "code"), -3);
    EXPECT_EQ(calldata_get_string(&cd, "next_file"), nullptr) << "a null text reads back as null";

    // Many values grow the storage.
    for (int i = 0; i < 200; i++)
        calldata_set_int(&cd, ("value" + std::to_string(i)).c_str(), i * 3);
    // Values are checked only after all 200 are set, so growing the storage must keep earlier
    // entries; "code", set before the growth, must still read -3.
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(calldata_int(&cd, ("value" + std::to_string(i)).c_str()), i * 3);
    EXPECT_EQ(calldata_int(&cd, "code"), -3);

    // Clearing drops every value but leaves cd usable; calldata_free is still needed afterwards.
    calldata_clear(&cd);
    EXPECT_EQ(calldata_int(&cd, "value5"), 0);
    EXPECT_EQ(calldata_get_string(&cd, "path"), nullptr);
    calldata_free(&cd);
    // A null calldata is expected to be ignored.
    calldata_free(nullptr);
}

TEST(CallData, FixedStorageIsNeverFreedOrOverrun)
{
    long before = bnum_allocs();
    // The 8 bytes past the 128 handed to calldata_init_fixed hold 0xAB as a guard, so any write
    // beyond the stated size shows up.
    uint8_t stack[128 + 8];
    memset(stack, 0xAB, sizeof(stack));
    calldata_t cd;
    calldata_init_fixed(&cd, stack, 128);

    EXPECT_TRUE(calldata_set_bool(&cd, "split_file_enabled", true));
    EXPECT_TRUE(calldata_bool(&cd, "split_file_enabled"));

    // A value that does not fit is refused and the earlier ones stay.
    std::string big(200, 'x');
    // 200 characters cannot fit in 128 bytes, so the set is refused instead of overrunning the
    // buffer.
    EXPECT_FALSE(calldata_set_string(&cd, "path", big.c_str()));
    EXPECT_EQ(calldata_get_string(&cd, "path"), nullptr);
    EXPECT_TRUE(calldata_bool(&cd, "split_file_enabled"));
    for (size_t i = 128; i < sizeof(stack); i++)
        ASSERT_EQ(stack[i], 0xAB) << "wrote past the caller's buffer";

    EXPECT_EQ(bnum_allocs(), before);
    // Freeing fixed storage must not return the caller's buffer to the allocator, so the count is
    // unchanged.
    calldata_free(&cd);
    EXPECT_EQ(bnum_allocs(), before);
}

TEST(CallData, RefusesBadNames)
{
    calldata_t cd;
    calldata_init(&cd);
    // Empty or null names are refused, and so is data given as a null pointer.
    EXPECT_FALSE(calldata_set_int(&cd, "", 1));
    EXPECT_FALSE(calldata_set_int(&cd, nullptr, 1));
    EXPECT_FALSE(calldata_set_data(&cd, "data", nullptr, 4));
    EXPECT_EQ(calldata_int(nullptr, "code"), 0);
    calldata_free(&cd);
}

TEST(Declarations, ParsesNamesTypesAndDirections)
{
    // One expected parameter: its name, its type and its direction flag.
    struct Param {
        std::string name;
        call_param_type type;
        uint32_t flags;
    };
    struct {
        const char *text;
        const char *name;
        std::vector<Param> params;
    } valid[] = {
        {"void source_create(ptr source)", "source_create", {{"source", CALL_PARAM_TYPE_PTR, CALL_PARAM_IN}}},
        {"void rename(ptr source, string new_name, string prev_name)",
         "rename",
         {{"source", CALL_PARAM_TYPE_PTR, CALL_PARAM_IN},
          {"new_name", CALL_PARAM_TYPE_STRING, CALL_PARAM_IN},
          {"prev_name", CALL_PARAM_TYPE_STRING, CALL_PARAM_IN}}},
        {"  void  split_file ( out bool split_file_enabled ) ; ",
         "split_file",
         {{"split_file_enabled", CALL_PARAM_TYPE_BOOL, CALL_PARAM_OUT}}},
        {"\tvoid\n_f1\r(\vint\f_x9_)", "_f1", {{"_x9_", CALL_PARAM_TYPE_INT, CALL_PARAM_IN}}},
        {"void save()", "save", {}},
        {"void save(void)", "save", {}},
        {"int twitch_ingests_refresh(in int seconds)",
         "twitch_ingests_refresh",
         {{"seconds", CALL_PARAM_TYPE_INT, CALL_PARAM_IN}, {"return", CALL_PARAM_TYPE_INT, CALL_PARAM_OUT}}},
        {"void volume(in float volume, bool muted)",
         "volume",
         {{"volume", CALL_PARAM_TYPE_FLOAT, CALL_PARAM_IN}, {"muted", CALL_PARAM_TYPE_BOOL, CALL_PARAM_IN}}},
    };
    // A declaration with more parameters than most, every one kept in order.
    std::string many = "void many(";
    std::vector<Param> manyParams;
    for (int i = 0; i < 40; i++) {
        // Builds "void many(int p0, int p1, ..., int p39)" with no comma before the first
        // parameter.
        many += (i ? ", int p" : "int p") + std::to_string(i);
        manyParams.push_back({"p" + std::to_string(i), CALL_PARAM_TYPE_INT, CALL_PARAM_IN});
    }
    many += ")";
    // Copies the fixed cases into a vector so the generated one can be appended; its text points
    // into `many`, which outlives the loop.
    std::vector<std::remove_reference_t<decltype(valid[0])>> cases(std::begin(valid), std::end(valid));
    cases.push_back({many.c_str(), "many", manyParams});

    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const char *name = nullptr;
        size_t nameLen = 0;
        // The name comes back as a pointer and length into the text rather than as a terminated
        // string, hence std::string(name, nameLen).
        ASSERT_TRUE(decl_string_name(c.text, &name, &nameLen));
        EXPECT_EQ(std::string(name, nameLen), c.name);

        decl_info decl;
        // Parameters without "in" or "out" count as in; an int return type adds a last out
        // parameter named "return", and "(void)" means no parameters.
        ASSERT_TRUE(parse_decl_string(&decl, c.text));
        EXPECT_STREQ(decl.name, c.name);
        EXPECT_STREQ(decl.decl_string, c.text);
        ASSERT_EQ(decl.num_params, c.params.size());
        for (size_t i = 0; i < decl.num_params; i++) {
            EXPECT_EQ(decl.params[i].name, c.params[i].name);
            EXPECT_EQ(decl.params[i].type, c.params[i].type);
            EXPECT_EQ(decl.params[i].flags, c.params[i].flags);
        }
        decl_info_free(&decl);
    }

    // Rejected texts: no return type, no name, an unnamed or unknown-typed parameter, an unclosed
    // list, duplicate names, a void parameter, a trailing comma or text, "return" used as a
    // parameter name, a name starting with a digit, bytes outside ASCII, and a duplicate inside a
    // long list.
    const char *invalid[] = {
        "",
        "source_create(ptr source)",
        "void (ptr source)",
        "void f(ptr)",
        "void f(pointer source)",
        "void f(ptr source",
        "void f(ptr a, ptr a)",
        "void f(void x)",
        "void f(ptr a,)",
        "void f() trailing",
        "int f(int return)",
        "void 2fast()",
        "void caf\xC3\xA9()",
        "void f(int \xE9t\xE9)",
        "void f(int x)\xA0",
        "void f(int p0, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9, int p10, int p11, "
        "int p12, int p13, int p14, int p15, int p16, int p17, int p2)",
    };
    long before = bnum_allocs();
    for (const char *text : invalid) {
        SCOPED_TRACE(text);
        const char *name = nullptr;
        size_t nameLen = 0;
        EXPECT_FALSE(decl_string_name(text, &name, &nameLen));
        decl_info decl;
        EXPECT_FALSE(parse_decl_string(&decl, text));
        // Even on failure, decl is left with a null name and no parameters, so nothing needs
        // freeing.
        EXPECT_EQ(decl.name, nullptr);
        EXPECT_EQ(decl.num_params, 0u);
    }
    EXPECT_EQ(bnum_allocs(), before) << "a rejected declaration leaks nothing";
}

namespace
{

// State shared by the test and both procedures: the value SplitFile reports, the thread it ran on
// and how many times Save ran.
struct RecordingOutput {
    bool splitEnabled = true;
    std::thread::id ranOn;
    int saves = 0;
};

// Receives the pointer passed to proc_handler_add and the caller's calldata, and writes the out
// parameter into that calldata.
void SplitFile(void *data, calldata_t *cd)
{
    auto *output = static_cast<RecordingOutput *>(data);
    output->ranOn = std::this_thread::get_id();
    calldata_set_bool(cd, "split_file_enabled", output->splitEnabled);
}

void Save(void *data, calldata_t *)
{
    static_cast<RecordingOutput *>(data)->saves++;
}

} // namespace

TEST(Procedures, RunOnTheCallersThreadAndWriteResults)
{
    RecordingOutput output;
    proc_handler_t *procs = proc_handler_create();
    ASSERT_TRUE(proc_handler_add(procs, "void split_file(out bool split_file_enabled)", SplitFile, &output));
    ASSERT_TRUE(proc_handler_add(procs, "void save()", Save, &output));
    // A second registration under the same name fails, and so does a declaration that does not
    // parse.
    EXPECT_FALSE(proc_handler_add(procs, "void save()", Save, &output)) << "a name is added once";
    EXPECT_FALSE(proc_handler_add(procs, "void broken(", Save, &output));

    // A call from another thread, using fixed stack storage, shows that the procedure runs on the
    // calling thread and writes its result into that thread's buffer.
    std::thread caller([&] {
        uint8_t stack[128];
        calldata_t cd;
        calldata_init_fixed(&cd, stack, sizeof(stack));
        EXPECT_TRUE(proc_handler_call(procs, "split_file", &cd));
        EXPECT_TRUE(calldata_bool(&cd, "split_file_enabled"));
        EXPECT_EQ(output.ranOn, std::this_thread::get_id());
    });
    caller.join();

    // A procedure without parameters can be called with a null calldata or an empty one; both
    // calls count.
    EXPECT_TRUE(proc_handler_call(procs, "save", nullptr));
    calldata_t empty;
    calldata_init(&empty);
    EXPECT_TRUE(proc_handler_call(procs, "save", &empty));
    EXPECT_EQ(output.saves, 2);
    calldata_free(&empty);

    // An unknown name or a null handler makes the call fail.
    EXPECT_FALSE(proc_handler_call(procs, "get_last_replay", nullptr));
    EXPECT_FALSE(proc_handler_call(nullptr, "save", nullptr));
    proc_handler_destroy(procs);
    proc_handler_destroy(nullptr);
}
