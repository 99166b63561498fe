# cmake -D OUTPUT=FILE -D INPUTS="A;B" -P concatenate.cmake writes the
# inputs one after the other into OUTPUT.
file(WRITE "${OUTPUT}" "")
foreach(input IN LISTS INPUTS)
    file(READ "${input}" content)
    file(APPEND "${OUTPUT}" "${content}")
endforeach()
