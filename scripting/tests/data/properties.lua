-- Property buttons and a modified callback; their answers rebuild the view.
function script_properties()
	local props = vynlua.vyn_properties_create()
	vynlua.vyn_properties_add_button(props, "rebuild", "Rebuild", function(props, p)
		print("clicked " .. vynlua.vyn_property_name(p))
		return true
	end)
	vynlua.vyn_properties_add_button(props, "odd", "Odd", function(props, p)
		return "yes"
	end)
	vynlua.vyn_properties_add_button(props, "failing", "Failing", function(props, p)
		error("button failed")
	end)
	local flag = vynlua.vyn_properties_add_bool(props, "flag", "Flag")
	vynlua.vyn_property_set_modified_callback(flag, function(props, p, settings)
		print("flag " .. tostring(vynlua.vyn_data_get_bool(settings, "flag")))
		return true
	end)
	return props
end
