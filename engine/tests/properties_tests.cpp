/*
 * Checks the property lists that describe an object's settings: each kind of property with its
 * attributes, the neutral answers of getters asked of the wrong kind or of a null property, name
 * uniqueness across nested groups and who owns a group's content, list items, modified and button
 * callbacks, and the list's parameter with the order of its destroy. Lists live in a unique_ptr
 * whose deleter calls vyn_properties_destroy, so an early ASSERT return still frees them. The two
 * tests that must watch destruction happen call vyn_properties_destroy themselves. Callbacks
 * report through their private pointer, the settings object or the shared last_click record, which
 * tests reset before clicking.
 */
#include "engine_test_env.hpp"

#include <string>
#include <vector>

#include <core/vyn-properties.h>
#include <data/vyn-data.h>
#include <util/bmem.h>

namespace
{

// Lets unique_ptr free a list through the engine's own destroy call when a Props leaves scope.
struct PropsDeleter {
    void operator()(vyn_properties_t *props) const { vyn_properties_destroy(props); }
};
using Props = std::unique_ptr<vyn_properties_t, PropsDeleter>;

// Collects the top-level names in order by walking first and then next until the pointer is null.
// Properties inside a group's content are not visited, which is why a tree holding "inner" under
// "g" lists only "a" and "g".
std::vector<std::string> names_of(vyn_properties_t *props)
{
    std::vector<std::string> names;
    vyn_property_t *p = vyn_properties_first(props);
    while (p) {
        names.push_back(vyn_property_name(p));
        vyn_property_next(&p);
    }
    return names;
}

} // namespace

// Adds one property of each kind, pairs each with the type number it must report, then reads back
// the attributes each constructor stored and the setters that change them.
TEST(Properties, EveryKindHasItsNumberAndAttributes)
{
    Props props(vyn_properties_create());
    vyn_properties_t *p = props.get();
    vyn_property_t *b = vyn_properties_add_bool(p, "b", "Bool");
    vyn_property_t *i = vyn_properties_add_int_slider(p, "i", "Int", -5, 50, 5);
    vyn_property_t *f = vyn_properties_add_float(p, "f", "Float", 0.5, 2.5, 0.25);
    vyn_property_t *t = vyn_properties_add_text(p, "t", "Text", VYN_TEXT_INFO);
    vyn_property_t *path = vyn_properties_add_path(p, "path", "Path", VYN_PATH_FILE_SAVE, "Images (*.png)", "/tmp");
    vyn_property_t *list = vyn_properties_add_list(p, "list", "List", VYN_COMBO_TYPE_EDITABLE, VYN_COMBO_FORMAT_STRING);
    vyn_property_t *color = vyn_properties_add_color(p, "color", "Color");
    vyn_property_t *button = vyn_properties_add_button(p, "button", "Button", nullptr);
    vyn_property_t *bgroup = vyn_properties_add_button_group(p, "bgroup", "Choice");
    vyn_property_t *font = vyn_properties_add_font(p, "font", "Font");
    vyn_property_t *elist =
        vyn_properties_add_editable_list(p, "elist", "Files", VYN_EDITABLE_LIST_TYPE_FILES_AND_URLS, "*.mp4", "/v");
    vyn_property_t *fps = vyn_properties_add_frame_rate(p, "fps", "FPS");
    // The group takes the freshly made list as its content, so destroying the outer list frees it
    // too.
    vyn_property_t *group = vyn_properties_add_group(p, "group", "Group", VYN_GROUP_CHECKABLE, vyn_properties_create());
    vyn_property_t *alpha = vyn_properties_add_color_alpha(p, "alpha", "Alpha");

    const struct {
        vyn_property_t *p;
        int type;
    } kinds[] = {{b, 1},      {i, 2},      {f, 3},     {t, 4},      {path, 5}, {list, 6},   {color, 7},
                 {button, 8}, {bgroup, 9}, {font, 10}, {elist, 11}, {fps, 12}, {group, 13}, {alpha, 14}};
    for (const auto &kind : kinds) {
        // ASSERT ends the loop at a null property, because the calls after it would read through
        // that pointer; the streamed value names the expected type.
        ASSERT_NE(kind.p, nullptr) << kind.type;
        // The type comes back as an enum and is cast to compare with the plain numbers in the
        // table.
        EXPECT_EQ((int)vyn_property_get_type(kind.p), kind.type) << vyn_property_name(kind.p);
        EXPECT_TRUE(vyn_property_visible(kind.p));
        EXPECT_TRUE(vyn_property_enabled(kind.p));
    }

    EXPECT_EQ(vyn_property_int_min(i), -5);
    EXPECT_EQ(vyn_property_int_max(i), 50);
    EXPECT_EQ(vyn_property_int_step(i), 5);
    // The slider constructor sets the slider number type, while the plain float constructor used
    // for f reports the scroller type.
    EXPECT_EQ(vyn_property_int_type(i), VYN_NUMBER_SLIDER);
    vyn_property_int_set_suffix(i, " px");
    EXPECT_STREQ(vyn_property_int_suffix(i), " px");
    EXPECT_DOUBLE_EQ(vyn_property_float_step(f), 0.25);
    EXPECT_EQ(vyn_property_float_type(f), VYN_NUMBER_SCROLLER);
    EXPECT_EQ(vyn_property_text_type(t), VYN_TEXT_INFO);
    // An info text wraps words unless told otherwise, and its info type can still be changed after
    // creation.
    EXPECT_TRUE(vyn_property_text_info_word_wrap(t));
    vyn_property_text_set_info_type(t, VYN_TEXT_INFO_ERROR);
    EXPECT_EQ(vyn_property_text_info_type(t), VYN_TEXT_INFO_ERROR);
    EXPECT_EQ(vyn_property_path_type(path), VYN_PATH_FILE_SAVE);
    EXPECT_STREQ(vyn_property_path_filter(path), "Images (*.png)");
    EXPECT_STREQ(vyn_property_path_default_path(path), "/tmp");
    EXPECT_EQ(vyn_property_list_type(list), VYN_COMBO_TYPE_EDITABLE);
    EXPECT_EQ(vyn_property_list_format(list), VYN_COMBO_FORMAT_STRING);
    EXPECT_EQ(vyn_property_editable_list_type(elist), VYN_EDITABLE_LIST_TYPE_FILES_AND_URLS);
    EXPECT_STREQ(vyn_property_editable_list_filter(elist), "*.mp4");
    EXPECT_STREQ(vyn_property_editable_list_default_path(elist), "/v");
    EXPECT_EQ(vyn_property_group_type(group), VYN_GROUP_CHECKABLE);
    // add_button took neither a type nor a link, so both are set here and read back.
    vyn_property_button_set_type(button, VYN_BUTTON_URL);
    vyn_property_button_set_url(button, "https://example.com");
    EXPECT_EQ(vyn_property_button_type(button), VYN_BUTTON_URL);
    EXPECT_STREQ(vyn_property_button_url(button), "https://example.com");

    /* A getter of another kind answers its neutral value. */
    EXPECT_EQ(vyn_property_int_max(f), 0);
    EXPECT_EQ(vyn_property_list_item_count(b), 0u);
    EXPECT_EQ(vyn_property_group_content(list), nullptr);
}

// The description is the second argument given at creation; the long description stays null until
// it is set.
TEST(Properties, DescriptionsVisibilityAndNullProperty)
{
    Props props(vyn_properties_create());
    vyn_property_t *p = vyn_properties_add_text(props.get(), "server", "Server", VYN_TEXT_DEFAULT);
    EXPECT_STREQ(vyn_property_description(p), "Server");
    EXPECT_EQ(vyn_property_long_description(p), nullptr);
    vyn_property_set_long_description(p, "Where to send");
    EXPECT_STREQ(vyn_property_long_description(p), "Where to send");
    vyn_property_set_visible(p, false);
    vyn_property_set_enabled(p, false);
    EXPECT_FALSE(vyn_property_visible(p));
    EXPECT_FALSE(vyn_property_enabled(p));

    /* A missing property reads as hidden, with no description. */
    vyn_property_t *missing = vyn_properties_get(props.get(), "room");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(vyn_property_description(missing), nullptr);
    EXPECT_FALSE(vyn_property_visible(missing));
    EXPECT_FALSE(vyn_property_modified(missing, nullptr));
    EXPECT_FALSE(vyn_property_button_clicked(missing, nullptr));
    // Destroying a null list is accepted and does nothing.
    vyn_properties_destroy(nullptr);
}

// A name may appear only once in the whole tree a list belongs to, and a group's content has a
// single parent that cannot be undone by destroying the content.
TEST(Properties, NamesAreUniqueAcrossGroupsAndGroupsCannotContainThemselves)
{
    Props props(vyn_properties_create());
    ASSERT_NE(vyn_properties_add_bool(props.get(), "a", "A"), nullptr);
    // A second add under an existing name returns null and leaves the first property as it was.
    EXPECT_EQ(vyn_properties_add_int(props.get(), "a", "again", 0, 1, 1), nullptr);

    vyn_properties_t *content = vyn_properties_create();
    vyn_properties_add_bool(content, "inner", "Inner");
    vyn_property_t *group = vyn_properties_add_group(props.get(), "g", "G", VYN_GROUP_NORMAL, content);
    ASSERT_NE(group, nullptr);
    // The group hands back the very list it was given.
    EXPECT_EQ(vyn_property_group_content(group), content);

    /* Names of the group's content count for the whole tree, both ways. */
    EXPECT_EQ(vyn_properties_add_bool(props.get(), "inner", "clash"), nullptr);
    EXPECT_EQ(vyn_properties_add_bool(content, "a", "clash"), nullptr);
    // get searches group content as well, so a name that lives only inside the group is found from
    // the top.
    EXPECT_NE(vyn_properties_get(props.get(), "inner"), nullptr);

    /* A list with a clashing name stays the caller's. */
    vyn_properties_t *clashing = vyn_properties_create();
    vyn_properties_add_bool(clashing, "a", "A");
    EXPECT_EQ(vyn_properties_add_group(props.get(), "g2", "G2", VYN_GROUP_NORMAL, clashing), nullptr);
    vyn_properties_destroy(clashing);

    /* A list may not be put inside itself, nor inside its own content. */
    EXPECT_EQ(vyn_properties_add_group(content, "loop", "Loop", VYN_GROUP_NORMAL, props.get()), nullptr);
    EXPECT_EQ(vyn_properties_add_group(content, "self", "Self", VYN_GROUP_NORMAL, content), nullptr);
    /* The content belongs to the group: destroying it alone is refused. */
    vyn_properties_destroy(content);
    EXPECT_NE(vyn_properties_get(props.get(), "inner"), nullptr);
    // The parent link set by add_group still points at the top list after the refused destroy.
    EXPECT_EQ(vyn_properties_get_parent(content), props.get());

    // Only top-level names are listed, since "inner" lives in the content of "g".
    EXPECT_EQ(names_of(props.get()), (std::vector<std::string>{"a", "g"}));
    // Removal by name reaches into group content as get does.
    vyn_properties_remove_by_name(props.get(), "inner");
    EXPECT_EQ(vyn_properties_get(props.get(), "inner"), nullptr);
    vyn_properties_remove_by_name(props.get(), "g");
    EXPECT_EQ(names_of(props.get()), (std::vector<std::string>{"a"}));
}

TEST(Properties, ListItemsKeepTheirFormatOrderAndDisabledFlag)
{
    Props props(vyn_properties_create());
    vyn_property_t *servers =
        vyn_properties_add_list(props.get(), "server", "Server", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    vyn_property_t *rates =
        vyn_properties_add_list(props.get(), "rate", "Rate", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_INT);
    vyn_property_t *scales =
        vyn_properties_add_list(props.get(), "scale", "Scale", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_FLOAT);
    // A list with an invalid format is refused at creation, so nothing is added.
    EXPECT_EQ(vyn_properties_add_list(props.get(), "bad", "Bad", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_INVALID),
              nullptr);

    // Each add returns the index the new item got.
    EXPECT_EQ(vyn_property_list_add_string(servers, "Auto", "auto"), 0u);
    EXPECT_EQ(vyn_property_list_add_string(servers, "EU", "rtmp://eu"), 1u);
    // Inserting at 1 pushes EU from index 1 to 2, so the order becomes Auto, US, EU and disabling
    // index 2 marks EU.
    vyn_property_list_insert_string(servers, 1, "US", "rtmp://us");
    vyn_property_list_item_disable(servers, 2, true);
    /* An item of the wrong format is refused. */
    EXPECT_EQ(vyn_property_list_add_int(servers, "one", 1), (size_t)-1);

    ASSERT_EQ(vyn_property_list_item_count(servers), 3u);
    const char *names[] = {"Auto", "US", "EU"};
    const char *values[] = {"auto", "rtmp://us", "rtmp://eu"};
    for (size_t i = 0; i < 3; i++) {
        EXPECT_STREQ(vyn_property_list_item_name(servers, i), names[i]);
        EXPECT_STREQ(vyn_property_list_item_string(servers, i), values[i]);
        EXPECT_EQ(vyn_property_list_item_disabled(servers, i), i == 2);
        // A string list asked for an int value answers zero.
        EXPECT_EQ(vyn_property_list_item_int(servers, i), 0);
    }
    // Indexes past the end, 3 with three items or 99, answer null.
    EXPECT_EQ(vyn_property_list_item_name(servers, 3), nullptr);
    EXPECT_EQ(vyn_property_list_item_string(servers, 99), nullptr);

    vyn_property_list_add_int(rates, "48 kHz", 48000);
    vyn_property_list_add_float(scales, "1.5x", 1.5);
    EXPECT_EQ(vyn_property_list_item_int(rates, 0), 48000);
    // An int list has no string values, so the string getter answers null.
    EXPECT_EQ(vyn_property_list_item_string(rates, 0), nullptr);
    EXPECT_DOUBLE_EQ(vyn_property_list_item_float(scales, 0), 1.5);

    // Removing index 0 shifts US down to 0.
    vyn_property_list_item_remove(servers, 0);
    EXPECT_STREQ(vyn_property_list_item_name(servers, 0), "US");
    vyn_property_list_clear(servers);
    EXPECT_EQ(vyn_property_list_item_count(servers), 0u);
}

namespace
{

/* A service-like list: choosing "service" refills the "server" list and
 * writes a link into the settings. */
bool service_modified(void *priv, vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    (*static_cast<int *>(priv))++;
    // The server list sits in the group's content, yet this lookup from the top-level list finds
    // it. Clearing first means any service but Twitch leaves the list empty.
    vyn_property_t *servers = vyn_properties_get(props, "server");
    vyn_property_list_clear(servers);
    std::string service = vyn_data_get_string(settings, "service");
    if (service == "Twitch") {
        vyn_property_list_add_string(servers, "Auto", "auto");
        vyn_property_list_add_string(servers, "EU", "rtmp://eu");
    }
    // The link is the service name behind a fixed scheme prefix, whatever the service; the test
    // reads it back for Twitch.
    vyn_data_set_string(settings, "more_info_link", ("https://" + service).c_str());
    // vyn_property_modified passes this true back to its caller, as the later check on service
    // shows.
    return true;
}

// Removes a property that comes after this one, so apply_settings must skip it.
bool removes_next(vyn_properties_t *props, vyn_property_t *, vyn_data_t *)
{
    vyn_properties_remove_by_name(props, "doomed");
    return false;
}

// Leaves a flag in the settings if it ever runs; the test expects it to stay unset.
bool doomed_modified(vyn_properties_t *, vyn_property_t *, vyn_data_t *settings)
{
    vyn_data_set_bool(settings, "doomed_ran", true);
    return false;
}

// Records whether the list it was handed holds "service", which only the top-level list does.
bool inner_modified(vyn_properties_t *props, vyn_property_t *, vyn_data_t *settings)
{
    /* Callbacks inside a group receive the top-level list. */
    vyn_data_set_bool(settings, "inner_sees_top", vyn_properties_get(props, "service") != nullptr);
    return false;
}

} // namespace

TEST(Properties, ModifiedCallbacksRefillListsAndApplySettingsRunsThemAll)
{
    Props props(vyn_properties_create());
    int calls = 0;
    vyn_property_t *service =
        vyn_properties_add_list(props.get(), "service", "Service", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    // callback2 passes &calls as the private pointer, so each run is counted.
    vyn_property_set_modified_callback2(service, service_modified, &calls);
    vyn_property_t *remover = vyn_properties_add_bool(props.get(), "remover", "Remover");
    // remover is added before doomed, and the test relies on its callback running first and
    // removing doomed before apply_settings reaches it.
    vyn_property_set_modified_callback(remover, removes_next);
    vyn_property_set_modified_callback(vyn_properties_add_bool(props.get(), "doomed", "Doomed"), doomed_modified);
    vyn_properties_t *content = vyn_properties_create();
    vyn_property_set_modified_callback(vyn_properties_add_bool(content, "inner", "Inner"), inner_modified);
    vyn_properties_add_group(props.get(), "grp", "Group", VYN_GROUP_NORMAL, content);
    // The server list is added to the content after the group took it and still counts as part of
    // the top-level tree.
    vyn_properties_add_list(content, "server", "Server", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);

    vyn_data_t *settings = vyn_data_create();
    vyn_data_set_string(settings, "service", "Twitch");

    // Runs the modified callbacks of the properties against the settings, including inner's inside
    // the group.
    vyn_properties_apply_settings(props.get(), settings);
    // The service callback ran once.
    EXPECT_EQ(calls, 1);
    vyn_property_t *servers = vyn_properties_get(props.get(), "server");
    ASSERT_EQ(vyn_property_list_item_count(servers), 2u);
    EXPECT_STREQ(vyn_property_list_item_string(servers, 0), "auto");
    EXPECT_STREQ(vyn_data_get_string(settings, "more_info_link"), "https://Twitch");
    /* The property removed by an earlier callback is skipped, not run. */
    EXPECT_EQ(vyn_properties_get(props.get(), "doomed"), nullptr);
    EXPECT_FALSE(vyn_data_get_bool(settings, "doomed_ran"));
    EXPECT_TRUE(vyn_data_get_bool(settings, "inner_sees_top"));

    // With the service changed, calling modified directly runs the callback again; "Other" matches
    // no branch, so the server list ends up empty.
    vyn_data_set_string(settings, "service", "Other");
    EXPECT_TRUE(vyn_property_modified(service, settings));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(vyn_property_list_item_count(servers), 0u);
    // inner's callback returns false, and the call returns the same.
    EXPECT_FALSE(vyn_property_modified(vyn_properties_get(props.get(), "inner"), settings));
    vyn_data_release(settings);
}

namespace
{

// Shared by the button tests: clicked writes into it, so each test resets it before clicking.
struct ClickRecord {
    vyn_properties_t *props = nullptr;
    void *data = nullptr;
    int clicks = 0;
};
ClickRecord last_click;

// Returns true, which vyn_property_button_clicked hands back to its caller.
bool clicked(vyn_properties_t *props, vyn_property_t *, void *data)
{
    last_click.props = props;
    last_click.data = data;
    last_click.clicks++;
    return true;
}

// Counts how often a parameter's destroy function ran on it.
void destroy_param(void *param)
{
    (*static_cast<int *>(param))++;
}

} // namespace

TEST(Properties, ButtonsRunTheirCallbackWithThePrivatePointer)
{
    Props props(vyn_properties_create());
    int priv = 0;
    vyn_properties_t *content = vyn_properties_create();
    // The button is added to group content, with &priv stored as the data its callback gets.
    vyn_property_t *refresh = vyn_properties_add_button2(content, "refreshnocache", "Refresh", clicked, &priv);
    vyn_properties_add_group(props.get(), "grp", "Group", VYN_GROUP_NORMAL, content);
    vyn_property_t *plain = vyn_properties_add_button(props.get(), "plain", "Plain", clicked);

    last_click = ClickRecord();
    EXPECT_TRUE(vyn_property_button_clicked(refresh, nullptr));
    EXPECT_EQ(last_click.clicks, 1);
    // The callback gets the top-level list, not the group content the button was added to.
    EXPECT_EQ(last_click.props, props.get());
    EXPECT_EQ(last_click.data, &priv);

    /* Without a private pointer and without an object, the callback gets no
     * data. */
    EXPECT_TRUE(vyn_property_button_clicked(plain, nullptr));
    EXPECT_EQ(last_click.clicks, 2);
    EXPECT_EQ(last_click.data, nullptr);

    /* Not a button: nothing runs. */
    EXPECT_FALSE(vyn_property_button_clicked(vyn_properties_get(props.get(), "grp"), nullptr));
    EXPECT_EQ(last_click.clicks, 2);
}

TEST(Properties, FlagsParamAndFrameRateRanges)
{
    // Snapshot of live allocations, compared after destroy to show the list and everything it held
    // were freed.
    long allocs = bnum_allocs();
    int destroyed = 0;
    vyn_properties_t *props = vyn_properties_create_param(&destroyed, destroy_param);
    vyn_properties_set_flags(props, VYN_PROPERTIES_DEFER_UPDATE);
    EXPECT_EQ(vyn_properties_get_flags(props) & 1u, 1u);
    EXPECT_EQ(vyn_properties_get_param(props), &destroyed);

    vyn_property_t *fps = vyn_properties_add_frame_rate(props, "frame_rate", "FPS");
    // The first frame rate option gets index 0.
    EXPECT_EQ(vyn_property_frame_rate_option_add(fps, "match", "Match output"), 0u);
    vyn_property_frame_rate_fps_range_add(fps, media_frames_per_second{30, 1}, media_frames_per_second{60, 1});
    // The second range uses fractional rates, 30000/1001 to 60000/1001, kept as numerator and
    // denominator.
    vyn_property_frame_rate_fps_range_add(fps, media_frames_per_second{30000, 1001},
                                          media_frames_per_second{60000, 1001});
    EXPECT_EQ(vyn_property_frame_rate_options_count(fps), 1u);
    EXPECT_STREQ(vyn_property_frame_rate_option_name(fps, 0), "match");
    EXPECT_STREQ(vyn_property_frame_rate_option_description(fps, 0), "Match output");
    ASSERT_EQ(vyn_property_frame_rate_fps_ranges_count(fps), 2u);
    EXPECT_EQ(vyn_property_frame_rate_fps_range_max(fps, 1).numerator, 60000u);
    EXPECT_EQ(vyn_property_frame_rate_fps_range_min(fps, 1).denominator, 1001u);
    // Index 5 with only two ranges answers a zeroed rate.
    EXPECT_EQ(vyn_property_frame_rate_fps_range_min(fps, 5).numerator, 0u);
    // Clearing empties the ranges.
    vyn_property_frame_rate_clear(fps);
    EXPECT_EQ(vyn_property_frame_rate_fps_ranges_count(fps), 0u);

    vyn_property_t *choice = vyn_properties_add_button_group(props, "mode", "Mode");
    vyn_property_button_group_add_item(choice, "Fast", "fast");
    EXPECT_EQ(vyn_property_button_group_item_count(choice), 1u);
    EXPECT_STREQ(vyn_property_button_group_item_name(choice, 0), "Fast");
    EXPECT_STREQ(vyn_property_button_group_item_string(choice, 0), "fast");

    /* Replacing the parameter frees the old one; so does destroying. */
    int other = 0;
    vyn_properties_set_param(props, &other, destroy_param);
    EXPECT_EQ(destroyed, 1);
    vyn_properties_destroy(props);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(bnum_allocs(), allocs) << "a destroyed list leaves nothing behind";
}

namespace
{
// The names the list's properties had when its parameter was destroyed.
struct ListAtDestroy {
    // Set after create_param returns, because the destroy function reaches the list only through
    // this parameter.
    vyn_properties_t *props = nullptr;
    std::vector<std::string> names;
};

// Destroy function that walks the list's top-level names; the loop stops once next returns false.
void read_list_at_destroy(void *param)
{
    auto *seen = static_cast<ListAtDestroy *>(param);
    for (vyn_property_t *p = vyn_properties_first(seen->props); p;) {
        seen->names.push_back(vyn_property_name(p));
        if (!vyn_property_next(&p))
            break;
    }
}
} // namespace

// The parameter's owner may use the list until it is told that the list
// goes (the scripting library lets a script read properties it handed over
// until then): its destroy runs while the list is whole.
TEST(Properties, TheParameterIsDestroyedWhileTheListIsStillWhole)
{
    ListAtDestroy seen;
    seen.props = vyn_properties_create_param(&seen, read_list_at_destroy);
    vyn_properties_add_bool(seen.props, "first", "First");
    vyn_properties_t *content = vyn_properties_create();
    vyn_properties_add_int(content, "inner", "Inner", 0, 10, 1);
    vyn_properties_add_group(seen.props, "group", "Group", VYN_GROUP_NORMAL, content);
    vyn_properties_destroy(seen.props);
    // The name "inner" is absent only because the walk stays at the top level.
    EXPECT_EQ(seen.names, (std::vector<std::string>{"first", "group"}));
}

namespace
{
// A fixture with the engine started, which creating a source needs.
class PropertiesOfObjects : public engine_test::EngineTest
{
};
} // namespace

TEST_F(PropertiesOfObjects, AButtonWithoutPrivateDataGetsTheObjectsData)
{
    vyn_source_t *browser = vyn_source_create(engine_test::kInput, "Browser", nullptr, nullptr);
    Props props(vyn_properties_create());
    // No private pointer is given, so the click falls back to the object passed in.
    vyn_property_t *refresh = vyn_properties_add_button(props.get(), "refreshnocache", "Refresh", clicked);
    last_click = ClickRecord();
    EXPECT_TRUE(vyn_property_button_clicked(refresh, browser));
    // DataOf gives the object's own data pointer, which is what the callback must receive.
    EXPECT_EQ(last_click.data, engine_test::DataOf(browser));
    vyn_source_release(browser);
}
