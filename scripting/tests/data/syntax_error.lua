function script_load(settings)
	print("never"
end
