-- One callback of each kind that the engine holds; an update with "drop"
-- removes them all through their removers.
local function timer() end
local function tick() end
local function render() end
local function created() end

vynlua.timer_add(timer, 1000)
vynlua.vyn_add_tick_callback(tick)
vynlua.vyn_add_main_render_callback(render)
vynlua.signal_handler_connect(vynlua.vyn_get_signal_handler(), "source_create", created)

function script_update(settings)
	if vynlua.vyn_data_get_bool(settings, "drop") then
		vynlua.timer_remove(timer)
		vynlua.vyn_remove_tick_callback(tick)
		vynlua.vyn_remove_main_render_callback(render)
		vynlua.signal_handler_disconnect(vynlua.vyn_get_signal_handler(), "source_create", created)
	end
end
