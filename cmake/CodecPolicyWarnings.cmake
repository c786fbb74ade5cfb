# One warning set for every target of the project, the same under g++ and clang++.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor)
if(CODECPOLICY_WERROR)
    add_compile_options(-Werror)
endif()
