PM information
not_there.dig 3 7
