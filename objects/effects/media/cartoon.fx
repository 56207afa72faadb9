// Cartoon shading: the light on a face picks a band of the shading image (stage 0, u = N.L)
// and the edge image (stage 1, u = N.E) darkens faces seen edge on. The mesh's colour tints
// both. Written in assembly, so the device runs it as it stands.
float4x4 WorldViewProj : WorldViewProjection;
float4x4 World : World;
float4 LightDirection : UIDirectional;
float4 Eye : CameraPosition;
texture ShadeImage < string ResourceName = "shade.bmp"; >;
texture EdgeImage < string ResourceName = "edge.bmp"; >;

technique Cartoon {
    pass Shade {
        VertexShaderConstant4[0] = <WorldViewProj>;
        VertexShaderConstant4[4] = <World>;
        VertexShaderConstant[8] = <LightDirection>;
        VertexShaderConstant[9] = <Eye>;
        VertexShaderConstant[10] = {0, 0.5, 1, 0};
        Texture[0] = <ShadeImage>;
        Texture[1] = <EdgeImage>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        AddressU[1] = Clamp;
        AddressV[1] = Clamp;
        MinFilter[0] = Point;
        MagFilter[0] = Point;
        MipFilter[0] = None;
        MinFilter[1] = Point;
        MagFilter[1] = Point;
        MipFilter[1] = None;
        VertexShader = asm {
            vs_1_1
            dcl_position v0
            dcl_normal v3
            dcl_color v6
            m4x4 oPos, v0, c0
            m3x3 r0.xyz, v3, c4
            dp3 r1.x, r0, r0
            rsq r1.x, r1.x
            mul r0.xyz, r0, r1.x
            dp3 r2.x, r0, -c8
            max r2.x, r2.x, c10.x
            mov oT0.x, r2.x
            mov oT0.y, c10.y
            m4x3 r3.xyz, v0, c4
            add r4.xyz, c9, -r3
            dp3 r1.x, r4, r4
            rsq r1.x, r1.x
            mul r4.xyz, r4, r1.x
            dp3 r5.x, r0, r4
            max r5.x, r5.x, c10.x
            mov oT1.x, r5.x
            mov oT1.y, c10.y
            mov oD0, v6
        };
        PixelShader = asm {
            ps_1_1
            tex t0
            tex t1
            mul r0, t0, t1
            mul r0, r0, v0
        };
    }
}
