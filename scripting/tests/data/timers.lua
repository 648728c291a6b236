-- Timers at 100 and 60 ms; the second removes itself at its first run.
local count = 0
local function every100()
	count = count + 1
	print("t100 " .. count)
end

local function once60()
	print("t60")
	vynlua.remove_current_callback()
end

local function ticked()
	print("ticked")
end

vynlua.timer_add(every100, 100)
vynlua.timer_add(once60, 60)
vynlua.timer_add(function() print("zero") end, 0)
vynlua.timer_add("not a function", 100)
vynlua.timer_add(function() print("negative") end, -20)

-- Removers look at every callback of the script, whatever its kind.
vynlua.vyn_add_tick_callback(ticked)
vynlua.timer_remove(ticked)

function script_update(settings)
	if vynlua.vyn_data_get_bool(settings, "stop") then
		vynlua.timer_remove(every100)
	end
end
