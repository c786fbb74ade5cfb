# Fails unless the library's dynamic symbol table defines exactly the exported
# class's six members and imports the codec catalogue from the host.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake

set(string_type "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >")
set(expected
    "Dravik::App::CodecPolicyController::LoadFromSettings(boost::intrusive_ptr<Dravik::Proc::IPolicyEx> const&, ${string_type} const&, Dravik::App::ISettingsManager const&)"
    "Dravik::App::CodecPolicyController::SaveToSettings(boost::intrusive_ptr<Dravik::Proc::IPolicyEx> const&, ${string_type} const&, Dravik::App::ISettingsManager&)"
    "Dravik::App::CodecPolicyController::PREFIX_DECODER[abi:cxx11]"
    "Dravik::App::CodecPolicyController::PREFIX_ENCODER[abi:cxx11]"
    "Dravik::App::CodecPolicyController::operator=(Dravik::App::CodecPolicyController const&)"
    "Dravik::App::CodecPolicyController::operator=(Dravik::App::CodecPolicyController&&)")

execute_process(COMMAND "${NM}" -DC --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE defined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX REPLACE "\n$" "" defined "${defined}")
string(REPLACE "\n" ";" lines "${defined}")
set(names "")
foreach(line IN LISTS lines)
    # "<address> <type> <name>"; the name may hold spaces.
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
    list(JOIN names "\n  " got)
    list(JOIN expected "\n  " want)
    message(FATAL_ERROR "Exported symbols differ.\nGot:\n  ${got}\nExpected:\n  ${want}")
endif()

execute_process(COMMAND "${NM}" -DC --undefined-only "${LIBRARY}" OUTPUT_VARIABLE undefined)
if(NOT undefined MATCHES "U Dravik::Conf::GetAllCodecIds(\\[abi:cxx11\\])?\\(\\)")
    message(FATAL_ERROR "GetAllCodecIds is not imported:\n${undefined}")
endif()
message(STATUS "The library exports exactly its six members and imports the catalogue.")
