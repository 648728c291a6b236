-- Hooks that fail or answer the wrong type; the script stays loaded.
function script_description()
	return "Still described"
end

function script_load(settings)
	nonexistent_function()
end

function script_update(settings)
	print("before")
	error("update failed")
	print("after")
end

function script_properties()
	return 42
end
