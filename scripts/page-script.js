// The page script: speech bridge and scope guard.
