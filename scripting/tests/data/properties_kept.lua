-- Keeps the properties it hands over, hands the same ones over again, and
-- tries to destroy them on every update.
local kept

function script_properties()
	if not kept then
		kept = vynlua.vyn_properties_create()
		vynlua.vyn_properties_add_bool(kept, "kept", "Kept")
	end
	return kept
end

function script_update(settings)
	if kept then
		local ok, err = pcall(vynlua.vyn_properties_destroy, kept)
		print("destroying the handed properties " .. (ok and "released" or "raised " .. tostring(err)))
	end
end
