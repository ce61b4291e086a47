// HALCON/C++: opens a camera through the Kyvant interface, lists its
// parameters with their ranges, sets a few, grabs distance and amplitude,
// then an XYZ frame, and builds a 3D object model from it.
//
// Build against the host's C++ interface, for example on Linux:
//   g++ -std=c++17 grab_xyz.cpp -I$HALCONROOT/include -I$HALCONROOT/include/halconcpp \
//       -L$HALCONROOT/lib/x64-linux -lhalconcpp -lhalcon -o grab_xyz
// and on Windows, in a Visual Studio x64 Native Tools Command Prompt:
//   cl /std:c++17 /EHsc /MD grab_xyz.cpp /I"%HALCONROOT%\include"
//      /I"%HALCONROOT%\include\halconcpp" /link /LIBPATH:"%HALCONROOT%\lib\x64-win64"
//      halconcpp.lib halcon.lib
#include <HalconCpp.h>

#include <iostream>

using namespace HalconCpp;

int main() {
  try {
    // Ethernet camera at its factory address; see the manual for the other
    // connections.
    HTuple generic;
    generic[0] = "device_type=1";
    generic[1] = "tcp_device_ip_addr=192.168.0.10";
    HFramegrabber grabber("Kyvant", 1, 1, 0, 0, 0, 0, "default", -1, "default", generic, "default",
                          "default", "default", -1, -1);

    const HTuple names = grabber.GetFramegrabberParam("available_param_names");
    for (Hlong i = 0; i < names.Length(); ++i) {
      std::cout << names[i].S().Text() << '\n';
    }
    // Minimum, maximum, step and default.
    const HTuple range = grabber.GetFramegrabberParam("frame_rate_range");
    std::cout << "frame_rate from " << range[0].D() << " to " << range[1].D() << '\n';

    // Real parameters take real values.
    grabber.SetFramegrabberParam("frame_rate", 20.0);
    grabber.SetFramegrabberParam("grab_timeout", 5000);
    std::cout << "firmware " << grabber.GetFramegrabberParam("firmware_version").S().Text() << '\n';

    // Distance and amplitude, one image object per channel.
    grabber.SetFramegrabberParam("frame_mode", "DistAmp");
    HRegion regions;
    HXLDCont contours;
    HTuple data;
    HImage images = grabber.GrabData(&regions, &contours, &data);
    const HImage distance = images.SelectObj(1);
    const HImage amplitude = images.SelectObj(2);
    std::cout << "distance " << distance.GetImageType().S().Text() << ", amplitude "
              << amplitude.GetImageType().S().Text() << '\n';

    // X, Y, Z in millimetres; pixels without a measurement have Z = 0.
    grabber.SetFramegrabberParam("frame_mode", "XYZ");
    images = grabber.GrabData(&regions, &contours, &data);
    const HImage z = images.SelectObj(3);
    const HRegion valid = z.Threshold(1, 32767);
    HImage x = images.SelectObj(1).ConvertImageType("real").ScaleImage(0.001, 0);
    HImage y = images.SelectObj(2).ConvertImageType("real").ScaleImage(0.001, 0);
    HImage zm = z.ConvertImageType("real").ScaleImage(0.001, 0);
    HObjectModel3D model(x.ReduceDomain(valid), y.ReduceDomain(valid), zm.ReduceDomain(valid));
    std::cout << "points " << model.GetObjectModel3dParams("num_points").L() << '\n';
  } catch (const HException& error) {
    std::cerr << "error " << error.ErrorCode() << ": " << error.ErrorMessage().Text() << '\n';
    return 1;
  }
  return 0;
}
