# Every target of the tree builds warning-free with these; -Werror keeps it that way.
add_compile_options(-Wall -Wextra -Werror)
