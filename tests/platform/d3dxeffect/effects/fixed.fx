// A fixed-function effect: lighting, a material, a light and two texture stages set by states.
float4x4 matWorld : WORLD;
float4x4 matView : VIEW;
float4x4 matProj : PROJECTION;
float4 LightDiffuse = { 1.0, 0.5, 0.25, 1.0 };
texture Tex0;

technique FixedFunction
{
    pass P0
    {
        WorldTransform[0] = <matWorld>;
        ViewTransform = <matView>;
        ProjectionTransform = <matProj>;

        Lighting = TRUE;
        SpecularEnable = FALSE;
        Ambient = 0x00202020;
        NormalizeNormals = true;
        ColorVertex = false;
        DiffuseMaterialSource = MATERIAL;
        AmbientMaterialSource = Material;

        MaterialDiffuse = { 1.0, 1.0, 1.0, 1.0 };
        MaterialAmbient = { 1.0, 1.0, 1.0, 1.0 };
        MaterialEmissive = { 0.0, 0.0, 0.0, 0.0 };
        MaterialPower = 1.0;

        LightEnable[0] = TRUE;
        LightType[0] = DIRECTIONAL;
        LightDiffuse[0] = <LightDiffuse>;
        LightAmbient[0] = { 0.0, 0.0, 0.0, 0.0 };
        LightDirection[0] = { 0.0, 0.0, 1.0 };
        LightRange[0] = 1000.0;

        Texture[0] = <Tex0>;
        ColorOp[0] = MODULATE;
        ColorArg1[0] = TEXTURE;
        ColorArg2[0] = DIFFUSE;
        AlphaOp[0] = SELECTARG1;
        AlphaArg1[0] = DIFFUSE;
        ColorOp[1] = DISABLE;
        AlphaOp[1] = DISABLE;
        MinFilter[0] = LINEAR;
        MagFilter[0] = LINEAR;

        FogEnable = FALSE;
        FogColor = 0x00808080;
        FogTableMode = LINEAR;
        FogStart = 10.0;
        FogEnd = 100.0;
        ZEnable = TRUE;
        ZWriteEnable = TRUE;
        CullMode = CCW;

        VertexShader = NULL;
        PixelShader = NULL;
    }
}
