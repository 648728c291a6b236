-- The frame tick of a script, and the tick and render callbacks.
function script_tick(seconds)
	print(string.format("script_tick %.3f", seconds))
end

local ticks = 0
local function tick(seconds)
	ticks = ticks + 1
	print(string.format("tick_cb %d %.3f", ticks, seconds))
	if ticks == 2 then
		vynlua.remove_current_callback()
	end
end

local function render(cx, cy)
	print("render " .. cx .. "x" .. cy)
	vynlua.vyn_remove_main_render_callback(render)
end

vynlua.vyn_add_tick_callback(tick)
vynlua.vyn_add_main_render_callback(render)

-- Misuse: logged, nothing registered.
vynlua.vyn_add_main_render_callback(render, 1)
vynlua.vyn_add_tick_callback("not a function")
