# Picture reader fuzz targets and their seed generator (included by the fuzz build).
vantor_fuzzer(bmp_reader_fuzz SOURCES bmp_reader_fuzz.cpp DEPS platform_d3dx)
vantor_fuzzer(tga_reader_fuzz SOURCES tga_reader_fuzz.cpp DEPS platform_d3dx)
vantor_fuzzer(png_reader_fuzz SOURCES png_reader_fuzz.cpp DEPS platform_d3dx)
vantor_fuzzer(jpeg_reader_fuzz SOURCES jpeg_reader_fuzz.cpp DEPS platform_d3dx)
vantor_fuzzer(dds_reader_fuzz SOURCES dds_reader_fuzz.cpp DEPS platform_d3dx)
add_executable(picture_fuzz_seeds seeds/picture_seeds.cpp)
target_link_libraries(picture_fuzz_seeds PRIVATE platform_d3dx)
