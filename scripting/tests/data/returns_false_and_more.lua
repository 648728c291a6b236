return false, "not alone"
