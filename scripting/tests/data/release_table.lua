-- Every kind of release, destroy, close and free the binding offers, each
-- given a value that holds a reference (or a block) of the script's own and,
-- where the engine lends one, a value only lent to the script. For each case
-- it prints "<case> owned <result>", "<case> twice <result>" (the owned value
-- again) and "<case> lent <result>", where the result is "released" or
-- "raised <error>". The test holds the sources "A" and "B" in the scene
-- "Scene"; it renames "B" once the script is loaded, and the script frees
-- the parameters of the signal.
local v = vynlua

local function try(f, ...)
	local ok, err = pcall(f, ...)
	return ok and "released" or "raised " .. tostring(err)
end

local function on_rename(cd)
	print("signal's calldata " .. try(v.calldata_free, cd))
end

function script_load(settings)
	local a = v.vyn_get_source_by_name("A")
	local scene_source = v.vyn_get_source_by_name("Scene")
	local scene = v.vyn_scene_from_source(scene_source)
	local item = v.vyn_scene_find_source(scene, "A")
	local cd = v.calldata()
	v.calldata_set_ptr(cd, "source", a)
	local output = v.vyn_output_create("null_output", "release test output", nil, nil)
	local encoder = v.vyn_video_encoder_create("vyn_x264", "release test encoder", nil, nil)
	local service = v.vyn_service_create("rtmp_custom", "release test service", nil, nil)
	v.vyn_output_set_video_encoder(output, encoder)
	v.vyn_output_set_service(output, service)
	local library = v.os_dlopen("libm.so.6")
	local props = v.vyn_properties_create()
	local group = v.vyn_properties_add_group(props, "group", "Group", v.VYN_GROUP_NORMAL, v.vyn_properties_create())
	local files = v.vyn_missing_files_create()
	v.vyn_missing_files_add_file(files, v.vyn_missing_file_create("/missing", nil, 0, nil, nil))

	local cases = {
		{"scene's source", v.vyn_source_release, function() return v.vyn_get_source_by_name("A") end,
			function() return v.vyn_scene_get_source(scene) end},
		{"item's source", v.vyn_source_release, function() return v.vyn_source_get_ref(v.vyn_sceneitem_get_source(item)) end,
			function() return v.vyn_sceneitem_get_source(item) end},
		{"signal's source", v.vyn_source_release, function() return v.vyn_get_source_by_name("B") end,
			function() return v.calldata_source(cd, "source") end},
		{"scene", v.vyn_scene_release, function() return v.vyn_scene_get_ref(scene) end,
			function() return v.vyn_scene_from_source(scene_source) end},
		{"item", v.vyn_sceneitem_release, function() return v.vyn_scene_sceneitem_from_source(scene, a) end,
			function() return v.vyn_scene_find_source(scene, "A") end},
		{"settings", v.vyn_data_release, function() return v.vyn_source_get_settings(a) end,
			function() return settings end},
		{"array", v.vyn_data_array_release, v.vyn_data_array_create},
		{"weak source", v.vyn_weak_source_release, function() return v.vyn_source_get_weak_source(a) end},
		{"encoder", v.vyn_encoder_release, function() return v.vyn_output_get_video_encoder(output) end},
		{"output", v.vyn_output_release, function() return v.vyn_output_get_ref(output) end},
		{"service", v.vyn_service_release, function() return v.vyn_service_get_ref(service) end,
			function() return v.vyn_output_get_service(output) end},
		{"properties", v.vyn_properties_destroy, v.vyn_properties_create,
			function() return v.vyn_property_group_content(group) end},
		{"signal handler", v.signal_handler_destroy, v.signal_handler_create,
			function() return v.vyn_source_get_signal_handler(a) end},
		{"procedure handler", v.proc_handler_destroy, v.proc_handler_create,
			function() return v.vyn_source_get_proc_handler(a) end},
		{"directory", v.os_closedir, function() return v.os_opendir(script_path()) end},
		{"library", v.os_dlclose, function() return v.os_dlopen("libm.so.6") end,
			function() return v.os_dlsym(library, "cos") end},
		{"memory", v.bfree, function() return v.bmalloc(16) end,
			function() return v.calldata_ptr(cd, "source") end},
		{"missing file", v.vyn_missing_file_release, function() return v.vyn_missing_file_create("/gone", nil, 0, nil, nil) end,
			function() return v.vyn_missing_files_get_file(files, 0) end},
		{"missing files", v.vyn_missing_files_destroy, v.vyn_missing_files_create},
		{"sleep inhibitor", v.os_inhibit_sleep_destroy, function() return v.os_inhibit_sleep_create("release test") end},
		{"processor usage", v.os_cpu_usage_info_destroy, v.os_cpu_usage_info_start},
		{"fader", v.vyn_fader_destroy, function() return v.vyn_fader_create(0) end},
		{"volume meter", v.vyn_volmeter_destroy, function() return v.vyn_volmeter_create(0) end},
		{"view", v.vyn_view_destroy, v.vyn_view_create},
	}
	for _, c in ipairs(cases) do
		local name, release, owned, lent = c[1], c[2], c[3], c[4]
		local obj = owned()
		print(name .. " owned " .. try(release, obj))
		print(name .. " twice " .. try(release, obj))
		if lent then
			print(name .. " lent " .. try(release, lent()))
		end
	end

	-- A structure the script made goes with its value, never through the
	-- engine.
	print("glob made by the script " .. try(v.os_globfree, v.os_glob_t()))
	print("vertex data made by the script " .. try(v.gs_vertex_data_destroy, v.vertex_data()))
	-- A void pointer is freed only as the kind of block it is.
	print("source as memory " .. try(v.bfree, a))
	print("library as memory " .. try(v.bfree, library))
	local block = v.bmalloc(8)
	print("memory as library " .. try(v.os_dlclose, block))

	-- A reference added to a lent value is the script's to release, once per
	-- reference.
	v.vyn_sceneitem_addref(item)
	v.vyn_sceneitem_addref(item)
	print("added references " .. try(v.vyn_sceneitem_release, item) .. ", " .. try(v.vyn_sceneitem_release, item)
		.. ", " .. try(v.vyn_sceneitem_release, item))
	-- Texts the engine copies for the script are freed once they are the
	-- script's.
	print("copied " .. v.bstrdup("text") .. " and " .. v.bstrdup_n("text", 2))
	-- A reallocated block is given up for the new one.
	local grown = v.brealloc(block, 64)
	print("reallocated " .. try(v.bfree, block) .. ", " .. try(v.bfree, grown))
	-- What a group or a list took over is theirs to free.
	local content = v.vyn_properties_create()
	v.vyn_properties_add_group(props, "second", "Second", v.VYN_GROUP_NORMAL, content)
	print("group content " .. try(v.vyn_properties_destroy, content))
	-- Freeing parameters of the script's own empties them and leaves them
	-- usable; the parameters of a signal are only lent.
	print("calldata " .. try(v.calldata_free, cd) .. ", " .. try(v.calldata_free, cd))
	local b = v.vyn_get_source_by_name("B")
	v.signal_handler_connect(v.vyn_source_get_signal_handler(b), "rename", on_rename)
	v.vyn_source_release(b)
	-- A list of objects to release holds only the script's own.
	print("list with a lent source " .. try(v.source_list_release, {v.vyn_scene_get_source(scene)}))

	-- The host's objects are whole.
	-- (item's value was emptied with the last reference the script added)
	local top = v.vyn_scene_find_source(scene, "A")
	print("the scene shows " .. v.vyn_source_get_name(v.vyn_sceneitem_get_source(top)) .. " in "
		.. v.vyn_source_get_name(v.vyn_scene_get_source(scene)))
	print("the output keeps its service " .. tostring(v.vyn_output_get_service(output) ~= nil))

	v.vyn_properties_destroy(props)
	v.vyn_missing_files_destroy(files)
	v.os_dlclose(library)
	v.vyn_output_release(output)
	v.vyn_encoder_release(encoder)
	v.vyn_service_release(service)
	v.vyn_source_release(scene_source)
	v.vyn_source_release(a)
end
