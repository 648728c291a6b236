-- Every hook prints its name, so the order of the hooks shows in the log.

function script_defaults(settings)
	print("defaults")
	vynlua.vyn_data_set_default_string(settings, "greeting", "hello")
end

function script_description()
	print("description")
	return "Hooks test"
end

function script_load(settings)
	print("load " .. vynlua.vyn_data_get_string(settings, "greeting"))
end

function script_update(settings)
	print("update " .. vynlua.vyn_data_get_int(settings, "count"))
end

function script_save(settings)
	print("save")
	vynlua.vyn_data_set_bool(settings, "saved", true)
end

function script_properties()
	local props = vynlua.vyn_properties_create()
	vynlua.vyn_properties_add_bool(props, "enabled", "Enabled")
	return props
end

function script_unload()
	print("unload")
end
