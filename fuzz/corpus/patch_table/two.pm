PM information
patch_a.dig 3 7
patch_b.dig 12 2
