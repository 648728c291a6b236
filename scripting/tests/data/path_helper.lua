return { value = "found beside the script" }
