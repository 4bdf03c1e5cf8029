// The URL parser lives here.
