-- Registers a timer and then fails: nothing of it may stay behind.
vynlua.timer_add(function() print("orphan timer") end, 20)
vynlua.vyn_add_tick_callback(function() print("orphan tick") end)
error("boom")
