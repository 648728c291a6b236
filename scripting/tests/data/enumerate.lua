-- Lists the input sources, the items of a scene and its filters, releasing every list.
local function names(list, get)
	local out = {}
	for _, obj in ipairs(list) do
		table.insert(out, get(obj))
	end
	table.sort(out)
	return table.concat(out, ",")
end

function script_update(settings)
	local sources = vynlua.vyn_enum_sources()
	print("sources " .. names(sources, vynlua.vyn_source_get_name))
	vynlua.source_list_release(sources)

	local source = vynlua.vyn_get_source_by_name("Scene")
	local scene = vynlua.vyn_scene_from_source(source)
	local items = vynlua.vyn_scene_enum_items(scene)
	print("items " .. names(items, function(item)
		return vynlua.vyn_source_get_name(vynlua.vyn_sceneitem_get_source(item))
	end))
	vynlua.sceneitem_list_release(items)

	local filters = vynlua.vyn_source_enum_filters(source)
	print("filters " .. #filters)
	vynlua.source_list_release(filters)
	vynlua.vyn_source_release(source)

	-- A value that is no source does not convert.
	vynlua.source_list_release({ "text" })
end
