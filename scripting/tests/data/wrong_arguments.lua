-- Makes each call of the setting "calls" (objects with "row" and "call", a
-- call of a vynlua function without the table's name) with the objects
-- source, scene, item (the source's item in the scene), data and array at
-- hand, between "begin <row>" and "end <row>"; a caught error is logged as
-- "raised <error>".
function script_load(settings)
	local objects = {}
	objects.source = vynlua.vyn_source_create("scripting_test_input", "wrong arguments", nil, nil)
	objects.scene = vynlua.vyn_scene_create("wrong arguments scene")
	objects.item = vynlua.vyn_scene_add(objects.scene, objects.source)
	objects.data = vynlua.vyn_data_create()
	objects.array = vynlua.vyn_data_array_create()
	objects.vynlua = vynlua

	local calls = vynlua.vyn_data_get_array(settings, "calls")
	for i = 0, vynlua.vyn_data_array_count(calls) - 1 do
		local entry = vynlua.vyn_data_array_item(calls, i)
		local row = vynlua.vyn_data_get_int(entry, "row")
		local call = loadstring("return vynlua." .. vynlua.vyn_data_get_string(entry, "call"))
		vynlua.vyn_data_release(entry)
		setfenv(call, objects)
		print("begin " .. row)
		local ok, err = pcall(call)
		if not ok then
			print("raised " .. tostring(err))
		end
		print("end " .. row)
	end
	vynlua.vyn_data_array_release(calls)

	vynlua.vyn_data_array_release(objects.array)
	vynlua.vyn_data_release(objects.data)
	vynlua.vyn_scene_release(objects.scene)
	vynlua.vyn_source_release(objects.source)
	print("survived")
end
