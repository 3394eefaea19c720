PM information
patch_a.dig 999 -4
patch_b.dig x y

