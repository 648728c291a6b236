print("declining")
return false
