-- Reports where it runs from through its settings.
function script_load(settings)
	vynlua.vyn_data_set_string(settings, "script_path", script_path())
	vynlua.vyn_data_set_string(settings, "cpath", package.cpath)
	vynlua.vyn_data_set_string(settings, "path", package.path)
	local helper = require "path_helper"
	vynlua.vyn_data_set_string(settings, "helper", helper.value)
end
