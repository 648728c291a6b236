-- A script without script_update.
function script_load(settings)
	print("loaded")
end
