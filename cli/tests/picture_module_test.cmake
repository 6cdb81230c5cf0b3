# The picture module is loaded only when a picture is asked for, found beside the executable or
# in lib/zorvane of an installation, and reported when it is missing.
# Run as cmake -DCLI=<zorvane-cli> -DMODULE=<module> -DWORK=<scratch folder> -P this file.

function(run_tool out_var err_var status_var)
    execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    set(${out_var} "${out}" PARENT_SCOPE)
    set(${err_var} "${err}" PARENT_SCOPE)
    set(${status_var} "${status}" PARENT_SCOPE)
endfunction()

# expect("a EQUAL b" message): the condition is written as in if().
function(expect condition message)
    cmake_language(EVAL CODE "if(NOT (${condition}))\n message(FATAL_ERROR \"\${message}\")\nendif()")
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/bin ${WORK}/lib/zorvane)
file(COPY ${CLI} DESTINATION ${WORK}/bin)
get_filename_component(name ${CLI} NAME)
set(tool ${WORK}/bin/${name})

# Without the module: the options are refused before any work, naming the folders looked in.
foreach(args "row;--seed;1;--png;${WORK}/row.png" "sample;--seed;1;--heatmap;${WORK}/heat.svg")
    run_tool(out err status ${tool} ${args})
    list(GET args 3 option)
    expect("status EQUAL 2" "${args}: status ${status}, expected 2")
    string(FIND "${err}" "${option}: this build of zorvane-cli draws no pictures (its picture module zorvane-cli-pictures.so is in none of ${WORK}/bin, ${WORK}/lib/zorvane)" at)
    expect("at EQUAL 0" "${args}: unexpected message: ${err}")
    expect("NOT EXISTS ${WORK}/row.png" "a picture was written without the module")
endforeach()

# A run without pictures loads no Qt library, even with the module in place.
file(COPY ${MODULE} DESTINATION ${WORK}/lib/zorvane)
run_tool(out err status ${CMAKE_COMMAND} -E env LD_DEBUG=files ${tool} row --seed 1)
expect("status EQUAL 0" "row without pictures: status ${status}")
string(FIND "${err}" "libQt6" at)
expect("at EQUAL -1" "a run without pictures loaded Qt")

# With a picture the installed layout's module draws it, and Qt comes in with the module.
run_tool(out err status ${CMAKE_COMMAND} -E env LD_DEBUG=files ${tool} row --seed 1 --png
         ${WORK}/row.png)
expect("status EQUAL 0" "row --png: status ${status}")
string(FIND "${err}" "zorvane-cli-pictures.so" module_at)
string(FIND "${err}" "libQt6Gui" qt_at)
expect("module_at GREATER -1 AND qt_at GREATER module_at" "Qt did not come in with the module")
expect("EXISTS ${WORK}/row.png" "the picture was not written")

# Beside the executable it is found first, as in the build tree.
file(REMOVE_RECURSE ${WORK}/lib)
file(COPY ${MODULE} DESTINATION ${WORK}/bin)
run_tool(out err status ${tool} row --seed 1 --svg ${WORK}/row.svg)
expect("status EQUAL 0 AND EXISTS ${WORK}/row.svg" "the module beside the tool was not used")

# A file of that name that is no module is reported as such.
file(WRITE ${WORK}/bin/zorvane-cli-pictures.so "not a shared object")
run_tool(out err status ${tool} row --seed 1 --pdf ${WORK}/row.pdf)
string(FIND "${err}" "--pdf: this build of zorvane-cli draws no pictures (cannot load ${WORK}/bin/zorvane-cli-pictures.so: " at)
expect("status EQUAL 2 AND at EQUAL 0" "broken module: status ${status}, message ${err}")

# A module cut short (copies broken off early and one byte before the end), a FIFO or a folder in
# its place: the same refusal at once, never a crash on the mapped file nor a wait for a writer.
file(SIZE ${MODULE} module_size)
math(EXPR almost_all "${module_size} - 1")
file(REMOVE ${WORK}/row.svg)
set(puts 5000 ${almost_all} fifo folder)
set(reasons "it is cut short" "it is cut short" "it is not a regular file"
            "it is not a regular file")
foreach(put reason IN ZIP_LISTS puts reasons)
    set(module ${WORK}/bin/zorvane-cli-pictures.so)
    file(REMOVE_RECURSE ${module})
    if(put STREQUAL "fifo")
        execute_process(COMMAND mkfifo ${module} RESULT_VARIABLE made)
        expect("made EQUAL 0" "mkfifo failed")
    elseif(put STREQUAL "folder")
        file(MAKE_DIRECTORY ${module})
    else()
        execute_process(COMMAND head -c ${put} ${MODULE} OUTPUT_FILE ${module} RESULT_VARIABLE cut)
        expect("cut EQUAL 0" "head failed")
    endif()
    execute_process(COMMAND ${tool} row --seed 1 --svg ${WORK}/row.svg TIMEOUT 60
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    string(FIND "${err}" "--svg: this build of zorvane-cli draws no pictures (cannot load ${module}: ${reason})" at)
    expect("status EQUAL 2 AND at EQUAL 0" "module ${put}: status ${status}, message ${err}")
    expect("NOT EXISTS ${WORK}/row.svg" "module ${put}: a picture was written")
endforeach()

file(REMOVE_RECURSE ${WORK})
