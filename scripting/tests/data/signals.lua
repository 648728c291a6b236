-- Signal callbacks on the engine's global handler and on a scene's handler.
local handler = vynlua.vyn_get_signal_handler()
local created = 0

local function on_create(cd)
	created = created + 1
	print("created " .. vynlua.vyn_source_get_name(vynlua.calldata_source(cd, "source")))
	if created == 2 then
		vynlua.remove_current_callback()
	end
end

local function on_any(signal, cd)
	if signal == "source_create" then
		print("global " .. vynlua.vyn_source_get_name(vynlua.calldata_source(cd, "source")))
	end
end

local function on_rename(cd)
	print("renamed to " .. vynlua.calldata_string(cd, "new_name"))
end

local function on_item_add(cd)
	local item = vynlua.calldata_sceneitem(cd, "item")
	print("item " .. vynlua.vyn_source_get_name(vynlua.vyn_sceneitem_get_source(item)))
	if vynlua.calldata_source(cd, "missing") == nil then
		print("missing is nil")
	end
end

vynlua.signal_handler_connect(handler, "source_create", on_create)
vynlua.signal_handler_connect_global(handler, on_any)
vynlua.signal_handler_connect(handler, "source_rename", on_rename)
-- The right function under another signal's name removes nothing.
vynlua.signal_handler_disconnect(handler, "source_create", on_rename)

local scene = vynlua.vyn_get_source_by_name("Scene")
vynlua.signal_handler_connect(vynlua.vyn_source_get_signal_handler(scene), "item_add", on_item_add)
vynlua.vyn_source_release(scene)

function script_update(settings)
	if vynlua.vyn_data_get_bool(settings, "disconnect") then
		vynlua.signal_handler_disconnect_global(handler, on_any)
		vynlua.signal_handler_disconnect(handler, "source_rename", on_rename)
	end
end
