/* The scripting library: loads Lua and Python scripts for a front-end plug-in. */
