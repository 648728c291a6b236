-- Values the engine only lends the script, used after their holder let go
-- of them, and while the object they were got through lives after the
-- script gave up its own reference of it. Each case prints "<case> raised <error>" when the use raised, and
-- "<case> reached <result>" when it went through. The test holds the sources
-- "A" and "B" in the scene "Scene" and a source "C"; after the load it
-- renames "B", clicks the button of the properties it got from
-- script_properties and destroys them, gets the properties of a source of
-- the script's type and destroys them, and then updates the script, which
-- tries the values it kept.
local v = vynlua

local function try(case, f, ...)
	local ok, result = pcall(f, ...)
	print(case .. (ok and " reached " .. tostring(result) or " raised " .. tostring(result)))
end

local handed, handed_bool
local dying, dying_item, dying_filter, late_scene, late_parent
local clicked_props, clicked_property
local signal_cd
local source_props

local function on_rename(cd)
	signal_cd = cd
end

local function clicked(props, property)
	clicked_props = props
	clicked_property = property
	return false
end

v.vyn_register_source({
	id = "lent_values_source",
	type = v.VYN_SOURCE_TYPE_INPUT,
	output_flags = v.VYN_SOURCE_VIDEO,
	get_name = function()
		return "Lent values source"
	end,
	create = function(settings, source)
		return {}
	end,
	get_properties = function(data)
		source_props = v.vyn_properties_create()
		v.vyn_properties_add_bool(source_props, "kept", "Kept")
		return source_props
	end,
})

function script_load(settings)
	local a = v.vyn_get_source_by_name("A")
	local scratch = v.vyn_scene_create("lent values")

	-- Removing an item, or a group, lets go of every value of it.
	local item = v.vyn_scene_add(scratch, a)
	v.vyn_sceneitem_remove(item)
	try("item removed twice", v.vyn_sceneitem_remove, item)
	local group = v.vyn_scene_add_group(scratch, "group")
	v.vyn_sceneitem_group_ungroup(group)
	try("group ungrouped twice", v.vyn_sceneitem_group_ungroup, group)
	local added = v.vyn_scene_add(scratch, a)
	local found = v.vyn_scene_find_source(scratch, "A")
	v.vyn_sceneitem_remove(added)
	try("item after its removal", v.vyn_sceneitem_visible, found)

	-- A removed source takes its items along.
	local c = v.vyn_get_source_by_name("C")
	local shown = v.vyn_scene_add(scratch, c)
	v.vyn_source_remove(c)
	try("items of a removed source", v.vyn_sceneitem_visible, shown)
	v.vyn_source_release(c)

	-- An item the script took a reference of its own for stays its own.
	local keeper = v.vyn_scene_create("keeper")
	local kept_item = v.vyn_scene_add(keeper, a)
	v.vyn_sceneitem_addref(kept_item)
	v.vyn_sceneitem_get_source(kept_item)
	v.vyn_sceneitem_remove(kept_item)
	v.vyn_scene_release(keeper)
	try("item with a reference of its own", v.vyn_sceneitem_removed, kept_item)
	try("source of an item with a reference of its own", function()
		return v.vyn_source_get_name(v.vyn_sceneitem_get_source(kept_item))
	end)
	v.vyn_sceneitem_release(kept_item)

	-- A released scene takes its own source along.
	local doomed = v.vyn_scene_create("doomed")
	local doomed_source = v.vyn_scene_get_source(doomed)
	v.vyn_scene_release(doomed)
	v.vyn_wait_for_destroy_queue()
	try("scene's source after the scene's release", v.vyn_source_get_name, doomed_source)

	-- Properties go with their list, with a removal by name, and with the
	-- group that holds them.
	local props = v.vyn_properties_create()
	local property = v.vyn_properties_add_bool(props, "b", "B")
	v.vyn_properties_remove_by_name(props, "b")
	try("property after its removal by name", v.vyn_property_name, property)
	local content = v.vyn_properties_create()
	local inner = v.vyn_properties_add_bool(content, "inner", "Inner")
	v.vyn_properties_add_group(props, "group", "Group", v.VYN_GROUP_NORMAL, content)
	local inner_by_name = v.vyn_properties_get(props, "inner")
	v.vyn_properties_remove_by_name(props, "group")
	try("property in a removed group", v.vyn_property_name, inner)
	try("property in a removed group found by name", v.vyn_property_name, inner_by_name)
	try("group content after its removal", v.vyn_properties_add_int, content, "late", "Late", 0, 1, 1)
	local parent = v.vyn_properties_create()
	local second = v.vyn_properties_create()
	v.vyn_properties_add_group(parent, "second", "Second", v.VYN_GROUP_NORMAL, second)
	v.vyn_properties_destroy(parent)
	try("group content after its parent's destruction", v.vyn_properties_add_int, second, "late", "Late", 0, 1, 1)
	v.vyn_properties_destroy(props)

	-- A holder that takes another object lets go of the one it lent.
	local output = v.vyn_output_create("null_output", "lent values output", nil, nil)
	local service = v.vyn_service_create("rtmp_custom", "lent values service", nil, nil)
	v.vyn_output_set_service(output, service)
	local lent_service = v.vyn_output_get_service(output)
	v.vyn_service_release(service)
	v.vyn_output_set_service(output, nil)
	try("service its output let go of", v.vyn_service_get_name, lent_service)
	v.vyn_output_release(output)
	v.vyn_enter_graphics()
	local texrender = v.gs_texrender_create(v.GS_RGBA, v.GS_ZS_NONE)
	v.gs_texrender_begin(texrender, 16, 16)
	v.gs_texrender_end(texrender)
	local texture = v.gs_texrender_get_texture(texrender)
	v.gs_texrender_reset(texrender)
	v.gs_texrender_begin(texrender, 32, 32)
	v.gs_texrender_end(texrender)
	try("texture its render made again", v.gs_texture_get_width, texture)
	v.gs_texrender_destroy(texrender)
	v.vyn_leave_graphics()
	local with_transition = v.vyn_scene_add(scratch, a)
	local transition = v.vyn_source_create_private("scripting_test_transition", "transition", nil)
	v.vyn_sceneitem_set_transition(with_transition, true, transition)
	v.vyn_source_release(transition)
	local lent_transition = v.vyn_sceneitem_get_transition(with_transition, true)
	local no_transition = v.vyn_data_create()
	v.vyn_sceneitem_transition_load(with_transition, no_transition, true)
	v.vyn_data_release(no_transition)
	v.vyn_wait_for_destroy_queue()
	try("transition its item loaded another in place of", v.vyn_source_get_name, lent_transition)

	-- What a holder points at without holding it goes with its source: an
	-- item's scene, a filter's parent.
	local owner = v.vyn_scene_create("owner")
	local held_item = v.vyn_scene_add(owner, a)
	v.vyn_sceneitem_addref(held_item)
	local items_scene = v.vyn_sceneitem_get_scene(held_item)
	v.vyn_scene_release(owner)
	v.vyn_wait_for_destroy_queue()
	try("scene of an item after the scene's release", v.vyn_scene_get_source, items_scene)
	v.vyn_sceneitem_release(held_item)
	local filtered = v.vyn_scene_create("filtered")
	local filter = v.vyn_source_create_private("scripting_test_filter", "filter", nil)
	v.vyn_source_filter_add(v.vyn_scene_get_source(filtered), filter)
	local filter_parent = v.vyn_filter_get_parent(filter)
	local filter_target = v.vyn_filter_get_target(filter)
	v.vyn_scene_release(filtered)
	v.vyn_wait_for_destroy_queue()
	try("filter's parent after the parent's release", v.vyn_source_get_name, filter_parent)
	try("filter's target after the parent's release", v.vyn_source_get_name, filter_target)
	v.vyn_source_release(filter)

	-- A removed group takes its items along.
	local outer = v.vyn_scene_create("outer")
	local group_of_a = v.vyn_scene_add_group(outer, "group of A")
	v.vyn_sceneitem_group_add_item(group_of_a, v.vyn_scene_add(outer, a))
	local in_group = v.vyn_scene_find_source_recursive(outer, "A")
	v.vyn_sceneitem_remove(group_of_a)
	v.vyn_wait_for_destroy_queue()
	try("item of a removed group", v.vyn_sceneitem_visible, in_group)
	v.vyn_scene_release(outer)

	-- A member of a structure keeps the structure alive.
	local pos = v.vyn_transform_info().pos
	collectgarbage()
	collectgarbage()
	try("member of a collected structure", function()
		pos.x = 3
		return pos.x
	end)

	-- An item of data is released as it was given.
	local data = v.vyn_data_create()
	v.vyn_data_set_int(data, "x", 1)
	local data_item = v.vyn_data_item_byname(data, "x")
	try("data item", v.vyn_data_item_release, data_item)
	try("data item twice", v.vyn_data_item_release, data_item)
	v.vyn_data_release(data)

	-- What an object lent lives as long as the object, also once the script
	-- gave up its own reference of it: it works while another holder keeps
	-- the object, and raises once the object went.
	local kept = v.vyn_source_create_private("scripting_test_filter", "kept source", nil)
	local kept_ref = v.vyn_source_get_ref(kept)
	local kept_handler = v.vyn_source_get_signal_handler(kept)
	local kept_procs = v.vyn_source_get_proc_handler(kept)
	v.vyn_source_release(kept)
	local function add_signal(handler)
		return v.signal_handler_add(handler, "void probe()")
	end
	local function call_procedure(procs)
		return v.proc_handler_call(procs, "probe", v.calldata())
	end
	try("signal handler of a released source while the source lives", add_signal, kept_handler)
	try("procedure handler of a released source while the source lives", call_procedure, kept_procs)
	v.vyn_source_release(kept_ref)
	v.vyn_wait_for_destroy_queue()
	try("signal handler of a released source once the source went", add_signal, kept_handler)
	try("procedure handler of a released source once the source went", call_procedure, kept_procs)

	local kept_scene = v.vyn_scene_create("kept scene")
	local kept_scene_source = v.vyn_get_source_by_name("kept scene")
	local scene_of_source = v.vyn_scene_from_source(kept_scene_source)
	local item_of_scene = v.vyn_scene_add(scene_of_source, a)
	v.vyn_source_release(kept_scene_source)
	try("scene of a released scene source while the scene lives", v.vyn_scene_is_group, scene_of_source)
	try("item of a released scene while the scene lives", v.vyn_sceneitem_visible, item_of_scene)
	v.vyn_scene_release(kept_scene)
	v.vyn_wait_for_destroy_queue()
	try("scene of a released scene source once the scene went", v.vyn_scene_is_group, scene_of_source)
	try("item of a released scene once the scene went", v.vyn_sceneitem_visible, item_of_scene)

	local kept_filter = v.vyn_source_create_private("scripting_test_filter", "kept filter", nil)
	local kept_filter_ref = v.vyn_source_get_ref(kept_filter)
	local filtered = v.vyn_scene_create_private("filtered scene")
	local filtered_source = v.vyn_scene_get_source(filtered)
	v.vyn_source_filter_add(filtered_source, kept_filter)
	local parent_of_filter = v.vyn_filter_get_parent(kept_filter)
	v.vyn_source_release(kept_filter)
	try("parent of a released filter while the filter lives", v.vyn_source_get_name, parent_of_filter)
	v.vyn_source_filter_remove(filtered_source, kept_filter_ref)
	v.vyn_source_release(kept_filter_ref)
	v.vyn_wait_for_destroy_queue()
	try("parent of a released filter once the filter went", v.vyn_source_get_name, parent_of_filter)
	v.vyn_scene_release(filtered)

	local kept_output = v.vyn_output_create("null_output", "kept output", nil, nil)
	local kept_output_ref = v.vyn_output_get_ref(kept_output)
	local kept_service = v.vyn_service_create("rtmp_custom", "kept service", nil, nil)
	v.vyn_output_set_service(kept_output, kept_service)
	v.vyn_service_release(kept_service)
	local service_of_output = v.vyn_output_get_service(kept_output)
	local output_handler = v.vyn_output_get_signal_handler(kept_output)
	v.vyn_output_release(kept_output)
	try("service of a released output while the output lives", v.vyn_service_get_name, service_of_output)
	try("signal handler of a released output while the output lives", add_signal, output_handler)
	v.vyn_output_release(kept_output_ref)
	try("service of a released output once the output went", v.vyn_service_get_name, service_of_output)
	try("signal handler of a released output once the output went", add_signal, output_handler)

	-- The signal handler of an object whose reference the script released
	-- while its other reference (ref) keeps it, then once that goes too.
	local function handler_of_released(what, object, ref, get_handler, release)
		local handler = get_handler(object)
		release(object)
		try("signal handler of a released " .. what .. " while the " .. what .. " lives", add_signal, handler)
		release(ref)
		try("signal handler of a released " .. what .. " once the " .. what .. " went", add_signal, handler)
	end
	local kept_encoder = v.vyn_video_encoder_create("vyn_x264", "kept encoder", nil, nil)
	handler_of_released("encoder", kept_encoder, v.vyn_encoder_get_ref(kept_encoder), v.vyn_encoder_get_signal_handler,
		v.vyn_encoder_release)
	local lone_service = v.vyn_service_create("rtmp_custom", "lone service", nil, nil)
	handler_of_released("service", lone_service, v.vyn_service_get_ref(lone_service), v.vyn_service_get_signal_handler,
		v.vyn_service_release)

	local items_scene_of_a = v.vyn_scene_create("item holder")
	local held_item_of_a = v.vyn_scene_add(items_scene_of_a, a)
	v.vyn_sceneitem_addref(held_item_of_a)
	local source_of_item = v.vyn_sceneitem_get_source(held_item_of_a)
	v.vyn_sceneitem_release(held_item_of_a)
	try("source of a released item while the item lives", v.vyn_source_get_name, source_of_item)
	v.vyn_scene_release(items_scene_of_a)

	-- What the engine lends without a reference, asked for while it goes
	-- (the scene is released in script_update): there is none.
	dying = v.vyn_scene_create("dying")
	dying_item = v.vyn_scene_add(dying, a)
	v.vyn_sceneitem_addref(dying_item)
	dying_filter = v.vyn_source_create_private("scripting_test_filter", "dying filter", nil)
	v.vyn_source_filter_add(v.vyn_scene_get_source(dying), dying_filter)
	local dying_handler = v.vyn_source_get_signal_handler(v.vyn_scene_get_source(dying))
	v.signal_handler_connect(dying_handler, "destroy", function(cd)
		late_scene = v.vyn_sceneitem_get_scene(dying_item)
		late_parent = v.vyn_filter_get_parent(dying_filter)
	end)

	-- The usual pattern: the script keeps no reference it does not need.
	local b = v.vyn_get_source_by_name("B")
	local b_handler = v.vyn_source_get_signal_handler(b)
	v.vyn_source_release(b)
	v.signal_handler_connect(b_handler, "rename", on_rename)
	v.vyn_scene_release(scratch)
	v.vyn_source_release(a)
end

function script_properties()
	handed = v.vyn_properties_create()
	handed_bool = v.vyn_properties_add_bool(handed, "kept", "Kept")
	v.vyn_properties_add_button(handed, "press", "Press", clicked)
	return handed
end

function script_update(settings)
	if not handed then
		return
	end
	try("handed properties edited", v.vyn_properties_add_bool, handed, "late", "Late")
	try("handed properties read", v.vyn_properties_get, handed, "kept")
	try("property of handed properties", v.vyn_property_name, handed_bool)
	try("callback's properties", v.vyn_properties_get, clicked_props, "kept")
	try("callback's property", v.vyn_property_name, clicked_property)
	try("signal's parameters", v.calldata_string, signal_cd, "new_name")
	try("signal's source through its parameters", v.calldata_source, signal_cd, "source")
	try("source type's properties", v.vyn_properties_get, source_props, "kept")
	v.vyn_scene_release(dying)
	v.vyn_wait_for_destroy_queue()
	try("scene of an item asked for while the scene goes", function()
		return late_scene
	end)
	try("parent of a filter asked for while the parent goes", function()
		return late_parent
	end)
	v.vyn_sceneitem_release(dying_item)
	v.vyn_source_release(dying_filter)
end
